#include "platform/Settings.h"

#include <QStandardPaths>

Settings &Settings::instance()
{
    static Settings s;
    return s;
}

Settings::Settings()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    setFile(dir + QStringLiteral("/settings.ini"));
}

void Settings::setFile(const QString &path)
{
    // No folder is made here: QSettings makes it on the first write, so merely
    // reading the settings leaves nothing behind.
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

QString Settings::fileName() const
{
    return m_settings->fileName();
}

QVariant Settings::value(const SettingKey &key) const
{
    return m_settings->value(QString::fromLatin1(key.name), key.defaultValue);
}

QString Settings::string(const SettingKey &key) const
{
    return value(key).toString();
}

bool Settings::flag(const SettingKey &key) const
{
    return value(key).toBool();
}

double Settings::real(const SettingKey &key) const
{
    bool ok = false;
    const double v = value(key).toDouble(&ok);
    return ok ? v : key.defaultValue.toDouble();
}

QByteArray Settings::bytes(const SettingKey &key) const
{
    return value(key).toByteArray();
}

void Settings::setValue(const SettingKey &key, const QVariant &value)
{
    m_settings->setValue(QString::fromLatin1(key.name), value);
    Q_EMIT changed(QString::fromLatin1(key.name));
}

void Settings::remove(const SettingKey &key)
{
    m_settings->remove(QString::fromLatin1(key.name));
    Q_EMIT changed(QString::fromLatin1(key.name));
}

void Settings::sync()
{
    m_settings->sync();
}
