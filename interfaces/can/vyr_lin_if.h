#pragma once
// The LIN interface ("LIN"): a CAN interface in LIN mode on the channel of a
// LIN cable, with the LIN defaults and its own settings dialog. LIN mode
// itself (identifiers, frame information, schedule tables) lives in VyrCanIf.
#include "interfaces/can/vyr_can_if.h"

class VyrLinIf : public VyrCanIf
{
public:
    VyrLinIf(QObject *owner, VyrSignalIfNotification *notification);
    ~VyrLinIf() override;

    bool configure(QWidget *parent) override;
};
