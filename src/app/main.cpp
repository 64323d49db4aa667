#include "command_line.h"
#include "message_pump.h"
#include "startup.h"
#include "tester_application.h"

int main(int argc, char *argv[]) {
    ChooseEventDispatcher();
    if (const auto status = AnswerInformationOptions(argc, argv))
        return *status;
    TesterApplication application(argc, argv);
    if (const auto status = CheckRemainingOptions(QCoreApplication::arguments()))
        return *status;
    SetApplicationTitle();
    SetApplicationIcon();
    return RunTester();
}
