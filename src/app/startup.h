#pragma once
// The program's life from the application object on: the three windows in their order, the
// message loop, and the exit status.

inline constexpr const char *ApplicationTitle = "Quillonex MODBUS RTU Communications Tester";
// The name of the program's desktop entry and of its icon in the icon theme.
inline constexpr const char *ApplicationId = "example.quillonex.ModbusRtuTester";

// The start values of the shared flags, before any window exists.
void InitialiseModules();

// Gives the program its title: the name the desktop shows for it in the task bar and the
// window switcher. Every window keeps its own caption, with nothing appended. Also gives it
// its version.
void SetApplicationTitle();

// Ties the program's windows to its desktop entry and gives them the program's icon. The
// application object must exist.
void SetApplicationIcon();

class TERRFORM;
class TSerialsetup;

// The window's communication errors open the dialog, with the recorder's named cause of the
// attempt that failed below the message.
void ConnectErrorDialog(TSerialsetup &window, TERRFORM &dialog);

// Creates the tester window, the error dialog and the About box, runs the message loop and
// returns its exit status. The application object must exist.
int RunTester();
