#pragma once
// The settings file as a technician sees it: tests write it by hand and read back what the
// store put there, in a temporary config home of their own.

#include "platform/store/registry_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Points the generic config location at a fresh temporary folder for one test case.
class TemporaryConfigHome {
public:
    TemporaryConfigHome() { qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit()); }
    bool IsValid() const { return dir_.isValid(); }
    QString Path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

inline QString SettingsFilePath() {
    return RegistryStore::IniPathFor(QString::fromLatin1(RegistryStore::DefaultKeyName));
}

inline bool WriteSettingsFile(const QByteArray &text) {
    QFile file(SettingsFilePath());
    return QDir().mkpath(QFileInfo(file).absolutePath()) && file.open(QIODevice::WriteOnly) &&
           file.write(text) == text.size();
}

inline QByteArray SettingsFileText() {
    QFile file(SettingsFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The values of [SETUP] as stored text.
inline QMap<QString, QString> StoredSetup() {
    QSettings file(SettingsFilePath(), QSettings::IniFormat);
    file.beginGroup(QStringLiteral("SETUP"));
    QMap<QString, QString> values;
    for (const QString &key : file.childKeys())
        values.insert(key, file.value(key).toString());
    return values;
}
