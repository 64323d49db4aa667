/*
 * Chooses the application object; the platform variable must be set before QGuiApplication is
 * constructed, because Qt reads it there.
 */
#include "app/plots/plots_application.h"

#include <QGuiApplication>

std::unique_ptr<QCoreApplication> MakeConsoleApplication(int &argc, char *argv[], bool drawsPlots) {
    if (!drawsPlots)
        return std::make_unique<QCoreApplication>(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}
