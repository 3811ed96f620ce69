#pragma once
// The user's preferences outside the configuration file: the per-user
// settings of organisation "ORVANDEL", application "Vyr", all below the group
// "V" + instance number, in the INI file $XDG_CONFIG_HOME/ORVANDEL/Vyr.conf
// (~/.config/ by default) that QSettings reads and writes. Only the GUI
// thread uses it; a caller that opens a sub-group closes it again.
//
// The file is read only when no other user could have written it
// (settings_file_trusted()); else it is passed over with its reason noted
// for the message window, and what the program changes stays in memory. It
// is written through save_file, under the lock that the writers of the file
// take in turn, over its keys read again then: another instance's or another
// program's keys stay, with the changed keys put over them. Changes that
// cannot be written are named in the message window.
#include "settings/file_stamp.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

class SettingsStore
{
public:
    SettingsStore(const QString &organisation, const QString &application, int instance);
    ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    void begin_group(const char *group);
    void end_group();

    // A missing key gives the default.
    bool read_bool(const char *key, bool default_value) const;
    int read_number(const char *key, int default_value) const;
    QString read_entry(const char *key, const QString &default_value = QString()) const;

    void write_bool(const char *key, bool value);
    void write_number(const char *key, int value);
    void write_entry(const char *key, const QString &value);

    // Writes what was changed to the file now (also done when the store goes).
    void sync();

    // The file's path.
    const QString &file_name() const { return m_path; }

private:
    // One "key=value" line of a section: the key as the file spells it, and
    // the value's text, kept as read until the program changes it.
    struct Entry
    {
        QByteArray key_text;
        QString key; // the whole key, groups separated by "/"
        QByteArray value_text;
    };
    struct Section
    {
        QByteArray name_text;
        QString prefix; // "" for [General], else the section's name and "/"
        std::vector<Entry> entries;
    };

    // Reads the file where it may be trusted: false where it was passed over.
    bool read_file();
    // Tells the message window that the changes could not be written, and why.
    void note_not_written(const QString &why) const;
    void parse(const QByteArray &text);
    QByteArray file_text() const;
    QVariant value(const char *key) const;
    // Changes the key (of the groups begun) and remembers it for the write.
    void set_value(const char *key, const QByteArray &value_text);
    // Gives the whole key `whole` the value text.
    void put(const QString &whole, const QByteArray &value_text);
    Entry *find(const QString &key);
    const Entry *find(const QString &key) const;
    QString whole_key(const char *key) const;

    QString m_path;
    QStringList m_groups; // "V<instance>" and the groups begun since
    std::vector<Section> m_sections;
    // The keys the program changed since the last write, with their texts.
    std::vector<std::pair<QString, QByteArray>> m_changed;
    FileStamp m_stamp; // of the file as read
    bool m_trusted = false;
};

// The program's one store: "ORVANDEL", "Vyr", instance 1; made on first use.
SettingsStore &settings_store();
