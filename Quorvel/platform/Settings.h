#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>

// A user setting: its key and its one default. Every reader goes through one of
// these declarations, so a key cannot have two defaults in two places.
struct SettingKey {
    const char *name;
    QVariant defaultValue;
};

namespace Keys {
inline const SettingKey userEntity{"userEntity", QStringLiteral("tessaro")};
inline const SettingKey userName{"userName", QString()};
inline const SettingKey userId{"userId", QString()};
inline const SettingKey quorvelTokenValidUntil{"quorvelTokenValidUntil", QString()};
inline const SettingKey isMultiUser{"isMultiUser", true};
inline const SettingKey isStripped{"isStripped", true};
inline const SettingKey fontSize{"fontSize", 12.0};
inline const SettingKey calHours{"calHours", QStringLiteral("16,38")};
inline const SettingKey hoursOff{
    "hoursOff",
    QStringLiteral("18,19,20,21,22,23,24,28,29,30,31,32,33,34,35,36;"
                   "18,19,20,21,22,23,24,28,29,30,31,32,33,34,35,36;"
                   "18,19,20,21,22,23,24,28,29,30,31,32,33,34,35,36;"
                   "18,19,20,21,22,23,24,28,29,30,31,32,33,34,35,36;"
                   "18,19,20,21,22,23,24,28,29,30,31,32,33,34")};
inline const SettingKey selectPeople{"selectPeople", QByteArray()};
} // namespace Keys

// The user's settings: an INI file under the XDG config folder. Every write
// through setValue or remove announces its key, so views that read a key can
// follow it (the preferences change what the grid and the toolbar show).
class Settings : public QObject
{
    Q_OBJECT

public:
    static Settings &instance();

    // Points the settings at another file (tests use a temporary folder). A
    // file of the user's found there open to others is made theirs alone
    // before it is read; what is no regular file is moved aside unread.
    void setFile(const QString &path);
    QString fileName() const;

    QVariant value(const SettingKey &key) const;
    QString string(const SettingKey &key) const;
    bool flag(const SettingKey &key) const;
    double real(const SettingKey &key) const;
    QByteArray bytes(const SettingKey &key) const;

    void setValue(const SettingKey &key, const QVariant &value);
    void remove(const SettingKey &key);
    void sync();

    // The largest settings file read: what is beyond is not a settings file.
    static constexpr qint64 maxFileBytes = 64 * 1024 * 1024;

Q_SIGNALS:
    // The key's name (SettingKey::name) after a write or a removal.
    void changed(const QString &key);

private:
    Settings();
    // Before the first write to a file: creates it readable by its owner
    // alone, or takes the others' rights off the one already there.
    void makePrivate();

    std::unique_ptr<QSettings> m_settings;
    bool m_private = false;
};
