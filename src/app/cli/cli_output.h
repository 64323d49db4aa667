#pragma once
// Writing a run's output where a script or a ticket waits for it: standard output, or a file
// the run was asked to write. Every write is checked and flushed: a reader that takes a cut
// output for the whole run would be misled, and a capture must be whole up to its last frame
// whatever ends the run. The first failure is told once on standard error; nothing more is
// written to that output then.

#include <QByteArray>
#include <QString>
#include <cstdio>

class CliOutput {
public:
    // what: the output's name in the message ("standard output", "--pcap out.pcap").
    CliOutput(std::FILE *file, QString what) : file_(file), what_(std::move(what)) {}

    // Whether the bytes reached the file; false from the first failure on.
    bool Write(const QByteArray &bytes);
    bool Failed() const { return failed_; }

private:
    std::FILE *file_;
    QString what_;
    bool failed_ = false;
};
