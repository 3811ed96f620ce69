#include "interfaces/diag/diag_working_set.h"

#include "core/description_kinds.h"
#include "core/description_list.h"

namespace {

bool selectable(const DescriptionLayer *layer)
{
    for (int type : DiagWorkingSet::selectable_layer_types)
        if (layer->data_word(0) == type)
            return true;
    return false;
}

DescriptionLayer *first_selectable(DescriptionList *layers)
{
    for (int i = 0; layers && i < layers->count(); ++i) {
        auto *layer = static_cast<DescriptionLayer *>(layers->at(i));
        if (selectable(layer))
            return layer;
        if (DescriptionLayer *child = first_selectable(layer->data_list(DescriptionLayer::child_layers_word)))
            return child;
    }
    return nullptr;
}

} // namespace

DiagWorkingSet::DiagWorkingSet(DescriptionLogSink *sink) : m_workspace(new DescriptionWorkspace)
{
    m_workspace->add_ref();
    m_workspace->set_sink(sink);
}

DiagWorkingSet::~DiagWorkingSet()
{
    DescriptionNode::release(m_workspace);
}

int DiagWorkingSet::select_default()
{
    select(first_selectable(m_workspace->data_list(DescriptionWorkspace::layers_word)));
    return m_layer ? 0 : -1;
}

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
