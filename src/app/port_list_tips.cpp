/*
 * Rewrites the tooltips of a combo box's entries from fresh port descriptions, matched by
 * position, whenever the box or its drop-down window is shown.
 */
#include "app/port_list_tips.h"

#include "platform/ports/port_survey.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>

PortListTips::PortListTips(QComboBox *list, QObject *parent)
    : QObject(parent), list_(list), popup_(list->view()->window()) {
    // The drop-down's Show event goes to its own window, not to the combo box, so both objects are
    // watched.
    popup_->installEventFilter(this);
    list_->installEventFilter(this);
}

void PortListTips::Refresh() {
    const QList<PortDescription> ports = DescribeComPortsNow(list_->count());
    for (int i = 0; i < ports.size(); ++i)
        list_->setItemData(i, PortTooltip(ports[i]), Qt::ToolTipRole);
}

bool PortListTips::eventFilter(QObject *watched, QEvent *event) {
    const bool dropsDown = watched == popup_ && event->type() == QEvent::Show;
    const bool windowShows = watched == list_ && event->type() == QEvent::Show;
    if (dropsDown || windowShows)
        Refresh();
    return QObject::eventFilter(watched, event);
}
