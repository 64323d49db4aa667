#include "platform/store/registry_store.h"

#include "platform/integer_text.h"
#include "platform/store/store_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

namespace {
const QString SoftwarePrefix = QStringLiteral("SOFTWARE\\");

StoreError Failure(const char *what, const QString &location) {
    return StoreError(QStringLiteral("%1 %2").arg(QLatin1String(what), location).toStdString());
}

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

QString KeyOf(const QString &section, const QString &item) {
    return section + u'/' + item;
}

#ifndef Q_OS_WIN
// A first run leaves the key in place, empty, as the registry would.
void CreateEmptyFile(const QString &path) {
    if (QFileInfo::exists(path))
        return;
    QFile file(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly))
        throw Failure("Unable to create the settings file", QDir::toNativeSeparators(path));
}
#endif
} // namespace

RegistryStore::RegistryStore() = default;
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

std::unique_ptr<QSettings> RegistryStore::OpenSettings() const {
#ifdef Q_OS_WIN
    // QSettings opens the key for writing, creating it when missing; strings go in as REG_SZ.
    auto settings = std::make_unique<QSettings>(Location(), QSettings::NativeFormat);
#else
    const QString path = IniPathFor(keyName_);
    CreateEmptyFile(path);
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // A writable file in a locked folder is still written, in place.
    settings->setAtomicSyncRequired(false);
#endif
    if (settings->status() == QSettings::AccessError)
        throw Failure("Unable to read the settings from", Location());
    return settings;
}

void RegistryStore::Open() {
    if (openCount_ > 0) {
        ++openCount_;
        return;
    }
    settings_ = OpenSettings();
    openCount_ = 1;
}

void RegistryStore::Close() {
    if (openCount_ == 0 || --openCount_ > 0)
        return;
    const std::unique_ptr<QSettings> settings = std::move(settings_);
    settings->sync();
    if (settings->status() == QSettings::AccessError)
        throw Failure("Unable to write the settings to", Location());
}

std::optional<QString> RegistryStore::ReadStored(const QString &section, const QString &item) {
    Open();
    std::optional<QString> text;
    const QString key = KeyOf(section, item);
    if (settings_->contains(key))
        text = StoredText(settings_->value(key));
    Close();
    return text;
}

void RegistryStore::WriteText(const QString &section, const QString &item, const QString &text) {
    Open();
    settings_->setValue(KeyOf(section, item), text);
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
