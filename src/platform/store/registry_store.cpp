#include "platform/store/registry_store.h"

#include "platform/integer_text.h"
#include "platform/store/store_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <utility>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
const QString SoftwarePrefix = QStringLiteral("SOFTWARE\\");

StoreError Failure(const char *what, const QString &location) {
    return StoreError(QStringLiteral("%1 %2").arg(QLatin1String(what), location).toStdString());
}

#ifdef Q_OS_WIN
// The text as it stands in the store, whatever QSettings made of it. A hand-written "a,b"
// comes back as a list: joined again it is the text as written, so it reads as no integer and
// as a boolean by its first character. Non-text values are read as their text form.
QString StoredText(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::QStringList:
        return value.toStringList().join(u',');
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.canConvert<QString>() ? value.toString() : QString();
    }
}

#endif

QString KeyOf(const QString &section, const QString &item) {
    return section + u'/' + item;
}

#ifndef Q_OS_WIN
// Far beyond what the program writes (a few dozen lines) or a [PORTS] map by hand holds.
constexpr qint64 MaxSettingsFileBytes = 1024 * 1024;

// A first run leaves the key in place, empty, as the registry would.
void CreateEmptyFile(const QString &path) {
    QFile file(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly))
        throw Failure("Unable to create the settings file", QDir::toNativeSeparators(path));
}

// A link counts as there even when it leads nowhere: reading it fails, it is not missing.
bool IsThere(const QFileInfo &info) {
    return info.exists() || info.isSymLink();
}

StoreError Unreadable(const QString &path, const QString &why) {
    return StoreError(QStringLiteral("Unable to read the settings from %1: %2")
                          .arg(QDir::toNativeSeparators(path), why)
                          .toStdString());
}

QString SystemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Only a regular file of a settings file's size is read. The opening does not wait (a pipe
// would hold it until a writer came, and Ctrl+C with it), and what it opened is looked at
// before a byte is read: a link to /dev/zero or a file of a hundred megabytes would take the
// memory of the program. The link is followed: a settings file kept elsewhere still counts.
QByteArray ReadFileText(const QString &path) {
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        throw Unreadable(path, SystemText(errno));
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const int error = errno;
        ::close(descriptor);
        throw Unreadable(path, SystemText(error));
    }
    if (!S_ISREG(status.st_mode) || status.st_size > MaxSettingsFileBytes) {
        ::close(descriptor);
        if (S_ISDIR(status.st_mode))
            throw Unreadable(path, QStringLiteral("it is a folder"));
        if (!S_ISREG(status.st_mode))
            throw Unreadable(path, QStringLiteral("it is no regular file (a device, a pipe or "
                                                  "a socket)"));
        throw Unreadable(path, QStringLiteral("it holds %1 bytes, more than a settings file "
                                              "does (%2 at most)")
                                   .arg(status.st_size)
                                   .arg(MaxSettingsFileBytes));
    }
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        throw Unreadable(path, file.errorString());
    }
    // A file that grew since it was looked at is read no further than the bound.
    QByteArray text = file.read(MaxSettingsFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw Unreadable(path, file.errorString());
    if (text.size() > MaxSettingsFileBytes)
        throw Unreadable(
            path,
            QStringLiteral("it grew beyond %1 bytes while it was read").arg(MaxSettingsFileBytes));
    return text;
}

// The file a link leads to is the one replaced, so the link stays.
QString FileToReplace(const QString &path) {
    const QString target = QFileInfo(path).canonicalFilePath();
    return target.isEmpty() ? path : target;
}

void WriteFileText(const QString &path, const QByteArray &text) {
    QSaveFile file(FileToReplace(path));
    // A writable file in a locked folder is still written, in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw StoreError(QStringLiteral("Unable to write the settings to %1: %2")
                             .arg(QDir::toNativeSeparators(path), file.errorString())
                             .toStdString());
}
#endif
} // namespace

RegistryStore::RegistryStore(Access access) : access_(access) {}
RegistryStore::~RegistryStore() = default;

void RegistryStore::SetKeyName(const QString &keyName) {
    keyName_ = keyName;
}

QString RegistryStore::IniPathFor(const QString &keyName) {
    QString relative = keyName;
    if (relative.startsWith(SoftwarePrefix, Qt::CaseInsensitive))
        relative.remove(0, SoftwarePrefix.size());
    relative.replace(u'\\', u'/');
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' +
           relative + QStringLiteral(".ini");
}

QString RegistryStore::Location() const {
#ifdef Q_OS_WIN
    return QStringLiteral("HKEY_CURRENT_USER\\") + keyName_;
#else
    return QDir::toNativeSeparators(IniPathFor(keyName_));
#endif
}

void RegistryStore::Load() {
#ifdef Q_OS_WIN
    // QSettings opens the key for writing, creating it when missing; strings go in as REG_SZ.
    settings_ = std::make_unique<QSettings>(Location(), QSettings::NativeFormat);
    if (settings_->status() == QSettings::AccessError)
        throw Failure("Unable to read the settings from", Location());
#else
    const QString path = IniPathFor(keyName_);
    values_.clear();
    written_.clear();
    if (IsThere(QFileInfo(path)))
        values_ = ParseIni(ReadFileText(path));
    else if (access_ == Access::ReadWrite)
        CreateEmptyFile(path);
#endif
}

// The file is read again: what someone changed in it since the opening stays.
void RegistryStore::Save() {
#ifdef Q_OS_WIN
    const std::unique_ptr<QSettings> settings = std::move(settings_);
    settings->sync();
    if (settings->status() == QSettings::AccessError)
        throw Failure("Unable to write the settings to", Location());
#else
    const QList<IniUpdate> written = std::exchange(written_, {});
    if (written.isEmpty())
        return;
    const QString path = IniPathFor(keyName_);
    const QByteArray old = IsThere(QFileInfo(path)) ? ReadFileText(path) : QByteArray();
    const QByteArray text = UpdateIni(old, written);
    if (text != old || !IsThere(QFileInfo(path)))
        WriteFileText(path, text);
#endif
}

void RegistryStore::Open() {
    if (openCount_ > 0) {
        ++openCount_;
        return;
    }
    Load();
    openCount_ = 1;
}

void RegistryStore::Close() {
    if (openCount_ == 0 || --openCount_ > 0)
        return;
    Save();
}

std::optional<QString> RegistryStore::ReadStored(const QString &section, const QString &item) {
    Open();
    std::optional<QString> text;
    const QString key = KeyOf(section, item);
#ifdef Q_OS_WIN
    if (settings_->contains(key))
        text = StoredText(settings_->value(key));
#else
    if (values_.contains(key))
        text = values_.value(key);
#endif
    Close();
    return text;
}

void RegistryStore::WriteText(const QString &section, const QString &item, const QString &text) {
    if (access_ == Access::ReadOnly)
        throw Failure("The settings are only read here, not written to", Location());
    Open();
#ifdef Q_OS_WIN
    settings_->setValue(KeyOf(section, item), text);
#else
    values_.insert(KeyOf(section, item), text);
    const auto same = [&](const IniUpdate &update) {
        return update.section == section && update.key == item;
    };
    written_.erase(std::remove_if(written_.begin(), written_.end(), same), written_.end());
    written_.append({section, item, text});
#endif
    Close();
}

std::int32_t RegistryStore::ReadInteger(const QString &section, const QString &item,
                                        std::int32_t defaultValue) {
    const std::optional<QString> text = ReadStored(section, item);
    return text ? StrictIntegerText(*text).value_or(defaultValue) : defaultValue;
}

void RegistryStore::WriteInteger(const QString &section, const QString &item, std::int32_t value) {
    WriteText(section, item, QString::number(value));
}

bool RegistryStore::ReadBoolean(const QString &section, const QString &item, bool defaultValue) {
    const std::optional<QString> text = ReadStored(section, item);
    return text ? text->startsWith(u'1') : defaultValue;
}

void RegistryStore::WriteBoolean(const QString &section, const QString &item, bool value) {
    WriteText(section, item, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString RegistryStore::ReadText(const QString &section, const QString &item) {
    return ReadStored(section, item).value_or(QString());
}
