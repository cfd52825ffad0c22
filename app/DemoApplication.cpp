/*
 * Implements the application object: constructing it creates the driven event loop, notify stops a
 * std::exception that escapes an event and shows its message, and MessageOf prefers the library
 * Exception's message over what().
 */
#include "app/DemoApplication.h"

#include "app/DemoEventLoop.h"
#include "platform/Exceptions.h"

#include <QMessageBox>

TDemoApplication::TDemoApplication(int& AArgc, char** AArgv)
    : QApplication(AArgc, AArgv), FEventLoop(std::make_unique<TDemoEventLoop>())
{
}

TDemoApplication::~TDemoApplication() = default;

bool TDemoApplication::notify(QObject* AReceiver, QEvent* AEvent)
{
  try {
    return QApplication::notify(AReceiver, AEvent);
  } catch (const std::exception& E) {
    ShowException(E);
    // True tells Qt the event was handled, so delivery ends here and the program goes on.
    return true;
  }
}

QString TDemoApplication::MessageOf(const std::exception& AError)
{
  if (const auto* E = dynamic_cast<const Exception*>(&AError))
    return QString::fromStdString(E->Message());
  return QString::fromLocal8Bit(AError.what());
}

void TDemoApplication::ShowException(const std::exception& AError)
{
  QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), MessageOf(AError));
}
