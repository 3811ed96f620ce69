#pragma once
// Text settings of an interface's configuration group, stored with their
// UTF-8 twin ("<key>_utf8"), which wins when present.
#include <QString>

class QtbConfigGroup;

QString read_text_with_twin(QtbConfigGroup *group, const QString &key, const QString &def);
void write_text_with_twin(QtbConfigGroup *group, const QString &key, const QString &text);
