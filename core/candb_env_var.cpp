/*
 * Stores an environment variable's value texts and the nodes that access it; the nodes are not
 * owned.
 */
#include "core/candb_env_var.h"

CANdbEnvVar::CANdbEnvVar(const char *var_name)
{
    if (var_name)
        name = var_name;
}

const char *CANdbEnvVar::value_description(WholeNumber value) const
{
    const CANdbValueDescription *d = values.find(value);
    // The returned text belongs to the stored description and is not a copy.
    return d ? d->text.c_str() : nullptr;
}

int CANdbEnvVar::add_value_description(WholeNumber value, const char *text)
{
    return values.append_unique(value, text);
}

void CANdbEnvVar::add_access_node(CANdbNode *node)
{
    if (!node)
        return;
    access_nodes.push_back(node);
}
