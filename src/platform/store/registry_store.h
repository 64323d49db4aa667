#pragma once
// The settings store. On Windows: the registry key KeyName under HKEY_CURRENT_USER, one REG_SZ
// value per setting. Elsewhere: one INI file, <config home>/QUILLONEX/TARNOVY/SETTINGS.ini,
// whose [SETUP] section holds the same value names and texts.
//
// Every operation opens the store for itself, so a lone read or write works; between an
// outer Open and Close the values are cached and reach the disk at the last Close. A failure
// to create, read or write the key raises StoreError naming the key or file.

#include "platform/store/settings_store.h"

#include <QString>
#include <memory>
#include <optional>

class QSettings;

class RegistryStore : public SettingsStore {
public:
    static constexpr const char *DefaultKeyName = "SOFTWARE\\QUILLONEX\\TARNOVY\\SETTINGS";

    RegistryStore();
    ~RegistryStore() override;

    void SetKeyName(const QString &keyName);
    QString KeyName() const { return keyName_; }

    // The first of nested opens creates the key when it is missing (on a first run the INI
    // file then exists, empty).
    void Open() override;
    // The last close writes what changed; a write that fails raises StoreError.
    void Close() override;
    std::int32_t ReadInteger(const QString &section, const QString &item,
                             std::int32_t defaultValue) override;
    void WriteInteger(const QString &section, const QString &item, std::int32_t value) override;
    bool ReadBoolean(const QString &section, const QString &item, bool defaultValue) override;
    void WriteBoolean(const QString &section, const QString &item, bool value) override;

    // Reads one text value from any section (the [PORTS] mapping uses this); empty when absent.
    QString ReadText(const QString &section, const QString &item);

    // Where the INI file of a key lives on this machine (non-Windows): the generic config
    // location, the key without its leading "SOFTWARE\" as folders, ".ini" after the last name.
    static QString IniPathFor(const QString &keyName);

private:
    std::optional<QString> ReadStored(const QString &section, const QString &item);
    void WriteText(const QString &section, const QString &item, const QString &text);
    std::unique_ptr<QSettings> OpenSettings() const;
    QString Location() const;

    QString keyName_ = QString::fromLatin1(DefaultKeyName);
    int openCount_ = 0;
    std::unique_ptr<QSettings> settings_;
};
