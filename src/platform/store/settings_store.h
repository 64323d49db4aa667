#pragma once
// The operations the settings record needs from its persistent store. Section is always
// "SETUP" in this program; it is passed so the store's interface reads like the store itself.

#include <QString>
#include <cstdint>

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // Opens are counted: only the first of nested opens opens the key, and the key is
    // closed (and written out) when the count returns to zero.
    virtual void Open() = 0;
    virtual void Close() = 0;

    // The stored text as a 32-bit signed integer; the default when the value is missing or
    // its whole text does not convert (empty, letters, trailing blanks, beyond 32 bits).
    virtual std::int32_t ReadInteger(const QString &section, const QString &item,
                                     std::int32_t defaultValue) = 0;
    // Stored as signed decimal text.
    virtual void WriteInteger(const QString &section, const QString &item, std::int32_t value) = 0;
    // True exactly when the stored text begins with "1"; the default only when missing.
    virtual bool ReadBoolean(const QString &section, const QString &item, bool defaultValue) = 0;
    // Stored as "1" or "0".
    virtual void WriteBoolean(const QString &section, const QString &item, bool value) = 0;
};
