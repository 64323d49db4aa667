/*
 * Writes bytes, flushes them at once and treats the first failure as final.
 */
#include "app/cli/cli_output.h"

#include "app/cli/cli_host.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstring>

bool CliOutput::Write(const QByteArray &bytes) {
    if (failed_ || file_ == nullptr)
        return false;
    // fwrite need not set errno, so a stale value is cleared first and EIO stands in if none
    // appears.
    errno = 0;
    const auto size = static_cast<std::size_t>(bytes.size());
    if (std::fwrite(bytes.constData(), 1, size, file_) == size && std::fflush(file_) == 0)
        return true;
    const int error = errno != 0 ? errno : EIO;
    failed_ = true;
    PrintError(QCoreApplication::translate("CliOutput", "%1 cannot be written: %2")
                   .arg(what_, QString::fromLocal8Bit(std::strerror(error))));
    return false;
}
