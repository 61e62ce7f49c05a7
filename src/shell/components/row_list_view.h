// The settings every painted row list shares: no frame, no selection, no editing, no focus,
// pixel scrolling, no horizontal scroll bar, and hover events for the delegate's highlight.
#pragma once

class QListView;

namespace RowListView {
void setUp(QListView *view);
}
