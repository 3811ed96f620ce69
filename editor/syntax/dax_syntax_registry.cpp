/*
 * Keeps the syntax definitions in one shared instance and finds them by name or extension. build()
 * sets the first entries of the type list and the filter, then calls dax_register_file_types() and
 * marks the registry as built; add() extends the lists and maps for each definition. Lookups
 * return null until that mark is set, while type_names() and filter_text() hand out whatever is
 * there.
 */
#include "editor/syntax/dax_syntax_registry.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Registry
{
    bool built = false;
    // Owns the definitions. The maps point to the objects themselves, which stay in place when
    // this vector grows.
    std::vector<std::unique_ptr<DaxSyntax>> definitions;
    std::unordered_map<std::string, const DaxSyntax *> by_name;
    std::unordered_map<std::string, const DaxSyntax *> by_extension; // keys in lower case
    QStringList type_names;
    QString filter_text;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

std::string lower_case(const char *text)
{
    // The text must not be null; find_by_extension checks this before it calls.
    std::string key(text);
    for (char &c : key) {
        if (c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
    }
    return key;
}

const DaxSyntax *lookup(const std::unordered_map<std::string, const DaxSyntax *> &map, const std::string &key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second;
}

} // namespace

void DaxSyntaxRegistry::build()
{
    Registry &r = registry();
    if (r.built)
        return;
    // Set before the registration, because add() appends to both.
    r.type_names = QStringList{QStringLiteral("Plain text")};
    r.filter_text = QStringLiteral("All Files (*)");
    dax_register_file_types();
    r.built = true;
}

void DaxSyntaxRegistry::add(std::unique_ptr<DaxSyntax> syntax, const char *extensions, const char *filter_entry)
{
    Registry &r = registry();
    // Taken before the move at the end of add(), which leaves the parameter empty.
    const DaxSyntax *definition = syntax.get();
    r.type_names.append(QString::fromLatin1(definition->name().c_str()));
    // emplace keeps an entry that is already there, so the first definition wins a repeated name
    // or extension.
    r.by_name.emplace(definition->name(), definition);
    for (const QString &extension : QString::fromLatin1(extensions).split(' ', Qt::SkipEmptyParts))
        r.by_extension.emplace(lower_case(extension.toLatin1().constData()), definition);
    r.filter_text += QString::fromLatin1(filter_entry);
    r.definitions.push_back(std::move(syntax));
}

const DaxSyntax *DaxSyntaxRegistry::find_by_name(const char *name)
{
    const Registry &r = registry();
    if (!r.built || !name)
        return nullptr;
    // Names are compared with their case, unlike extensions, which are folded on both sides.
    return lookup(r.by_name, name);
}

const DaxSyntax *DaxSyntaxRegistry::find_by_extension(const char *extension)
{
    const Registry &r = registry();
    if (!r.built || !extension)
        return nullptr;
    return lookup(r.by_extension, lower_case(extension));
}

QStringList DaxSyntaxRegistry::type_names()
{
    return registry().type_names;
}

QString DaxSyntaxRegistry::filter_text()
{
    return registry().filter_text;
}
