// zrform: a stored component stream as text, and text back as a stream.
//
//   zrform text FILE [--output OUT]     binary stream -> text
//   zrform binary FILE [--output OUT]   text -> binary stream
//
// FILE "-" reads standard input; without --output the result goes to
// standard output (the binary form only when that is not a terminal).
// Exit status: 0 done, 1 the input is not a valid stream or text, or a file
// cannot be read or written; 2 bad arguments. The output file is written
// whole or not at all (a temporary file renamed at the end).
#include "platform/ComponentText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

const char* const Usage =
    "usage: zrform text FILE [--output OUT]    print a stored component stream as text\n"
    "       zrform binary FILE [--output OUT]  convert the text form back to a stream\n"
    "FILE - reads standard input; without --output the result goes to standard output.\n";

bool ReadAll(const std::string& AFile, std::string& AData, std::string& AError)
{
  if (AFile == "-") {
    AData.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
  }
  std::ifstream In(AFile, std::ios::binary);
  if (!In) {
    AError = std::strerror(errno);
    return false;
  }
  AData.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  if (In.bad()) {
    AError = "read error";
    return false;
  }
  return true;
}

bool WriteAll(const std::string& AFile, const std::string& AData, std::string& AError)
{
  if (AFile.empty()) {
    std::cout.write(AData.data(), static_cast<std::streamsize>(AData.size()));
    std::cout.flush();
    if (!std::cout) {
      AError = "cannot write standard output";
      return false;
    }
    return true;
  }
  const std::string Temp = AFile + ".zrform-tmp";
  {
    std::ofstream Out(Temp, std::ios::binary | std::ios::trunc);
    if (!Out) {
      AError = std::strerror(errno);
      return false;
    }
    Out.write(AData.data(), static_cast<std::streamsize>(AData.size()));
    Out.close();
    if (!Out) {
      AError = "write error";
      std::remove(Temp.c_str());
      return false;
    }
  }
  if (std::rename(Temp.c_str(), AFile.c_str()) != 0) {
    AError = std::strerror(errno);
    std::remove(Temp.c_str());
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  std::string Command, File, Output;
  bool HaveOutput = false;
  for (int I = 1; I < argc; ++I) {
    const std::string A = argv[I];
    if (A == "--help" || A == "-h") {
      std::cout << Usage;
      return 0;
    }
    if (A == "--output" || A == "-o") {
      if (I + 1 >= argc || HaveOutput) {
        std::cerr << Usage;
        return 2;
      }
      Output = argv[++I];
      HaveOutput = true;
    } else if (Command.empty())
      Command = A;
    else if (File.empty())
      File = A;
    else {
      std::cerr << "zrform: unexpected argument '" << A << "'\n" << Usage;
      return 2;
    }
  }
  if ((Command != "text" && Command != "binary") || File.empty() || (HaveOutput && Output.empty())) {
    std::cerr << Usage;
    return 2;
  }
  if (Command == "binary" && !HaveOutput && isatty(STDOUT_FILENO)) {
    std::cerr << "zrform: the binary form is not written to a terminal; use --output FILE or a pipe\n";
    return 2;
  }
  std::string In, Error;
  const std::string Shown = File == "-" ? "standard input" : File;
  if (!ReadAll(File, In, Error)) {
    std::cerr << "zrform: " << Shown << ": " << Error << "\n";
    return 1;
  }
  std::string Out;
  try {
    if (Command == "text")
      Out = ObjectBinaryToText(std::span<const Byte>(reinterpret_cast<const Byte*>(In.data()), In.size()));
    else {
      const std::vector<Byte> Bin = ObjectTextToBinary(In);
      Out.assign(reinterpret_cast<const char*>(Bin.data()), Bin.size());
    }
  } catch (const Exception& E) {
    std::cerr << "zrform: " << Shown << ": " << E.Message() << "\n";
    return 1;
  }
  if (!WriteAll(Output, Out, Error)) {
    std::cerr << "zrform: " << (Output.empty() ? std::string("standard output") : Output) << ": " << Error << "\n";
    return 1;
  }
  return 0;
}
