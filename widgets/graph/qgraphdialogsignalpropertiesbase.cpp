#include "widgets/graph/qgraphdialogsignalpropertiesbase.h"

QGraphDialogSignalPropertiesBase::QGraphDialogSignalPropertiesBase(QWidget *parent, const char *name, bool modal,
                                                                   Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    // setupUi gives the form its class name when the caller gave none.
    setObjectName(QString::fromLatin1(name));
    setModal(modal);
    setupUi(this);
    // The form's size, never below what its contents need in either direction.
    resize(size().expandedTo(minimumSizeHint()));
}

void QGraphDialogSignalPropertiesBase::languageChange()
{
    retranslateUi(this);
}
