#pragma once
// The file types of the editor: every syntax definition by name and by file
// extension, the type-name list of the menus and the filter text of the file
// dialogs. Built once before the main window opens; lives until exit.

#include "editor/syntax/dax_syntax.h"

#include <QString>
#include <QStringList>

#include <memory>

class DaxSyntaxRegistry
{
public:
    // Builds the registry on the first call; later calls do nothing.
    static void build();

    // None while the registry is not built, for a null text and for names and
    // extensions it does not know ("Plain text" is not a definition).
    static const DaxSyntax *find_by_name(const char *name);
    static const DaxSyntax *find_by_extension(const char *extension);

    // "Plain text" followed by the definitions' names in registration order.
    static QStringList type_names();
    // "All Files (*)" followed by one ";;" entry per definition.
    static QString filter_text();

    // One registration step: takes the definition, enters it under its name
    // and each extension (a space-separated list) and appends its filter entry.
    static void add(std::unique_ptr<DaxSyntax> syntax, const char *extensions, const char *filter_entry);
};

// The sixteen file types, registered in their fixed order (dax_file_types.cpp).
void dax_register_file_types();
