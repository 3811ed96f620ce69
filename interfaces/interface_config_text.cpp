/*
 * Reads the plain key first and passes its text as the default of the UTF-8 read, so that the
 * caller's default comes back only when neither is stored; writing stores both.
 */
#include "interfaces/interface_config_text.h"

#include "settings/qtb_config.h"

QString read_text_with_twin(QtbConfigGroup *group, const QString &key, const QString &def)
{
    const QString text = group->read_string(key.toLatin1().constData(), def);
    return group->read_string_utf8((key + QStringLiteral("_utf8")).toLatin1().constData(), text);
}

void write_text_with_twin(QtbConfigGroup *group, const QString &key, const QString &text)
{
    group->write_string(key.toLatin1().constData(), text);
    group->write_string_utf8((key + QStringLiteral("_utf8")).toLatin1().constData(), text);
}
