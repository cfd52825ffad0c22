# What `cmake --install` puts beside the libraries and their headers: the
# programs, the README and docs, the CMake package ZRNB (imported targets
# ZRNB::platform ... ZRNB::classifier) and zrnb.pc for pkg-config.
include(CMakePackageConfigHelpers)

set(ZR_PROGRAMS zrnb zrform)
if(ZR_BUILD_APP)
  list(APPEND ZR_PROGRAMS ZRNaiveBayesDemo)
endif()
install(TARGETS ${ZR_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/architecture.md ${PROJECT_SOURCE_DIR}/docs/component-stream.md
        ${PROJECT_SOURCE_DIR}/docs/demo-window.png
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# Every library made with zr_install_library is in the export set, so a new one
# (zr_buffer_pins, say) becomes ZRNB::buffer_pins without an edit here.
install(EXPORT ZRNBTargets NAMESPACE ZRNB:: DESTINATION ${ZR_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZRNBConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZRNBConfig.cmake
  INSTALL_DESTINATION ${ZR_INSTALL_CMAKEDIR})
# 1.x releases keep their interfaces: any 1.y satisfies find_package(ZRNB 1.x).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZRNBConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZRNBConfig.cmake ${PROJECT_BINARY_DIR}/ZRNBConfigVersion.cmake
  DESTINATION ${ZR_INSTALL_CMAKEDIR})

# zrnb.pc: the libraries, highest layer first, for linkers that resolve in order.
get_property(ZR_LIBRARIES GLOBAL PROPERTY ZR_LIBRARIES)
set(ZR_PC_LIBS "")
foreach(LIB ${ZR_LIBRARIES})
  set(ZR_PC_LIBS "-l${LIB} ${ZR_PC_LIBS}")
endforeach()
string(STRIP "${ZR_PC_LIBS}" ZR_PC_LIBS)
set(ZR_PC_LIBS_PRIVATE "-pthread")
foreach(LIB ${CMAKE_DL_LIBS})
  string(APPEND ZR_PC_LIBS_PRIVATE " -l${LIB}")
endforeach()
# The prefix from the file's own place, so that any --prefix of the install holds.
file(RELATIVE_PATH ZR_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ZR_PC_TO_PREFIX "${ZR_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zrnb.pc.in ${PROJECT_BINARY_DIR}/zrnb.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zrnb.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
