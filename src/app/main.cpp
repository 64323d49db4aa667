#include "message_pump.h"
#include "startup.h"
#include "tester_application.h"

int main(int argc, char *argv[]) {
    InitialiseModules();
    ChooseEventDispatcher();
    TesterApplication application(argc, argv);
    SetApplicationTitle();
    return RunTester();
}
