#pragma once
// The settings store. On Windows: the registry key KeyName under HKEY_CURRENT_USER, one REG_SZ
// value per setting. Elsewhere: one INI file, <config home>/QUILLONEX/TARNOVY/SETTINGS.ini,
// whose [SETUP] section holds the same value names and texts.

#include "settings_store.h"

#include <QString>
#include <memory>

class QSettings;

class RegistryStore : public SettingsStore {
public:
    static constexpr const char *DefaultKeyName = "SOFTWARE\\QUILLONEX\\TARNOVY\\SETTINGS";

    RegistryStore();
    ~RegistryStore() override;

    void SetKeyName(const QString &keyName);
    QString KeyName() const { return keyName_; }

    void Open() override;
    void Close() override;
    std::int32_t ReadInteger(const QString &section, const QString &item,
                             std::int32_t defaultValue) override;
    void WriteInteger(const QString &section, const QString &item, std::int32_t value) override;
    bool ReadBoolean(const QString &section, const QString &item, bool defaultValue) override;
    void WriteBoolean(const QString &section, const QString &item, bool value) override;

    // Reads one text value from any section (the [PORTS] mapping uses this); empty when absent.
    QString ReadText(const QString &section, const QString &item);

    // Where the INI file of a key lives on this machine (non-Windows).
    static QString IniPathFor(const QString &keyName);

private:
    QString keyName_ = QString::fromLatin1(DefaultKeyName);
    int openCount_ = 0;
    std::unique_ptr<QSettings> settings_;
};
