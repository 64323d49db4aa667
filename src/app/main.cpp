/*
 * Runs the start-up steps in order; either option check can end the program with its own exit
 * status before the tester is run.
 */
#include "app/command_line.h"
#include "app/startup.h"
#include "app/tester_application.h"
#include "platform/time/message_pump.h"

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
