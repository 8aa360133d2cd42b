#include "ui/views.h"

ViewTableRef DefaultViewTable()
{
    return ViewTableRef{aViewRows, cViewRows};
}

ViewTableRef ViewTable = DefaultViewTable();

const ViewRow* FindViewRow(UINT idCommand)
{
    for (size_t i = 0; i < ViewTable.cRows; i++) {
        if (ViewTable.pRows[i].idCommand == idCommand) return &ViewTable.pRows[i];
    }
    return nullptr;
}
