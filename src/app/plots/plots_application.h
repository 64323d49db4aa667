#pragma once
// The application object of a console program that may draw plots: drawing text needs fonts,
// so such a run gets a GUI application on the offscreen platform (unless another platform is
// asked for); every other run stays a console application without a window system.

#include <QCoreApplication>
#include <memory>

std::unique_ptr<QCoreApplication> MakeConsoleApplication(int &argc, char *argv[], bool drawsPlots);
