#pragma once
// The settings store. On Windows: the registry key KeyName under HKEY_CURRENT_USER, one REG_SZ
// value per setting. Elsewhere: one INI file, <config home>/QUILLONEX/TARNOVY/SETTINGS.ini,
// whose [SETUP] section holds the same value names and texts.
//
// Every operation opens the store for itself, so a lone read or write works; between an
// outer Open and Close the values are cached and reach the disk at the last Close. A failure
// to create, read or write the key raises StoreError naming the key or file; a file that is
// there but cannot be read (no rights, a folder, a link that leads nowhere) is such a failure,
// never an empty store; so is anything but a regular file of at most a megabyte (a pipe, a
// device, a link to one, a file of a hundred megabytes), which is never read.
//
// The INI file is edited, not rewritten: the last Close changes the lines of the values written
// and nothing else, through a temporary file renamed over the old one, so a crash leaves the old
// file or the new one, never half of one.

#include "platform/store/ini_text.h"
#include "platform/store/settings_store.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class QSettings;

class RegistryStore : public SettingsStore {
public:
    static constexpr const char *DefaultKeyName = "SOFTWARE\\QUILLONEX\\TARNOVY\\SETTINGS";

    // ReadOnly: the store is never created or changed (a command line that only looks up the
    // [PORTS] map); a write raises StoreError.
    enum class Access { ReadWrite, ReadOnly };

    explicit RegistryStore(Access access = Access::ReadWrite);
    ~RegistryStore() override;

    void SetKeyName(const QString &keyName);
    QString KeyName() const { return keyName_; }

    // The first of nested opens reads the key, and creates it when it is missing (on a first
    // run the INI file then exists, empty) unless the store is ReadOnly.
    void Open() override;
    // The last close writes what changed into the file as it is then; a write that fails
    // raises StoreError. A file whose folder is locked is written in place, not renamed.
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
    void Load();
    void Save();
    QString Location() const;

    QString keyName_ = QString::fromLatin1(DefaultKeyName);
    Access access_;
    int openCount_ = 0;
    std::unique_ptr<QSettings> settings_; // Windows: the registry key
    QHash<QString, QString> values_;      // elsewhere: "SECTION/KEY" -> text, as read
    QList<IniUpdate> written_;            // and what was written since, in order
};
