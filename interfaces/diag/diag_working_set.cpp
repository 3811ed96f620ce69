/*
 * Holds a reference-counted description workspace and picks from its layer tree the layer to work
 * with. The default choice flattens the tree into a list, looks there for a layer with a CCP or
 * XCP protocol on the wanted transport, and hands the result to select(), which sets the layer and
 * its protocol together.
 */
#include "interfaces/diag/diag_working_set.h"

#include "core/description_kinds.h"
#include "core/description_list.h"

#include <algorithm>
#include <vector>

namespace {

bool selectable(const DescriptionLayer *layer)
{
    for (int type : DiagWorkingSet::selectable_layer_types)
        if (layer->data_word(0) == type)
            return true;
    return false;
}

// Walks depth first, adding a parent before its children, so earlier entries win in the searches
// of select_default. Children are visited even under a layer that is not selectable itself; a null
// list ends the descent.
void collect_selectable(DescriptionList *layers, std::vector<DescriptionLayer *> &found)
{
    for (int i = 0; layers && i < layers->count(); ++i) {
        auto *layer = static_cast<DescriptionLayer *>(layers->at(i));
        if (selectable(layer))
            found.push_back(layer);
        collect_selectable(layer->data_list(DescriptionLayer::child_layers_word), found);
    }
}

// Whether the layer describes a CCP or XCP protocol, on a transport of that
// type unless it is 0.
bool serves(const DescriptionLayer *layer, int transport_type)
{
    DescriptionList *protocols = layer->data_list(DescriptionLayer::protocols_word);
    for (int i = 0; protocols && i < protocols->count(); ++i) {
        auto *protocol = static_cast<DescriptionProtocol *>(protocols->at(i));
        const int type = protocol->data_word(0);
        if ((type == DiagWorkingSet::protocol_ccp || type == DiagWorkingSet::protocol_xcp) &&
            (!transport_type || protocol->find_transport(transport_type)))
            return true;
    }
    return false;
}

} // namespace

DiagWorkingSet::DiagWorkingSet(DescriptionLogSink *sink) : m_workspace(new DescriptionWorkspace)
{
    // This reference is held until the destructor releases it.
    m_workspace->add_ref();
    m_workspace->set_sink(sink);
}

DiagWorkingSet::~DiagWorkingSet()
{
    DescriptionNode::release(m_workspace);
}

// Returns 0 when a layer was chosen, -1 when none is selectable.
int DiagWorkingSet::select_default(int transport_type)
{
    std::vector<DescriptionLayer *> layers;
    collect_selectable(m_workspace->data_list(DescriptionWorkspace::layers_word), layers);
    m_selectable_count = int(layers.size());
    const auto serving = [&](int type) {
        return std::find_if(layers.begin(), layers.end(),
                            [type](DescriptionLayer *layer) { return serves(layer, type); });
    };
    auto chosen = serving(transport_type);
    // The demands loosen step by step: first the given transport, then CCP or XCP on whichever
    // transport, then simply the first selectable layer.
    if (chosen == layers.end())
        chosen = serving(0);
    if (chosen == layers.end())
        chosen = layers.begin();
    select(chosen == layers.end() ? nullptr : *chosen);
    return m_layer ? 0 : -1;
}

// A null layer clears the whole selection. The loop stops at the first CCP or XCP protocol, so
// list order decides between several.
void DiagWorkingSet::select(DescriptionLayer *layer)
{
    m_layer = layer;
    m_protocol = nullptr;
    m_transport = nullptr;
    DescriptionList *protocols = m_layer ? m_layer->data_list(DescriptionLayer::protocols_word) : nullptr;
    for (int i = 0; protocols && i < protocols->count() && !m_protocol; ++i) {
        auto *protocol = static_cast<DescriptionProtocol *>(protocols->at(i));
        const int type = protocol->data_word(0);
        if (type == protocol_ccp || type == protocol_xcp)
            m_protocol = protocol;
    }
}

void DiagWorkingSet::select_layer(const char *name)
{
    m_layer = static_cast<DescriptionLayer *>(m_workspace->find_by_name_recursive(name));
}
