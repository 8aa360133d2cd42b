// The views and the command-toggled modeless dialogs, one row each. The
// views stand in the order the frame reopens them at start-up; their "Open"
// and "Pos" are the variables of their section in the settings table.
#include "ui/views.h"

#include "ui/protview.h"
#include "core/settings.h"
#include "resources/resource.h"
#include "ui/ui.h"

#define VIEW_SETTINGS(section) &Settings.section.iOpen, Settings.section.abPos

const ViewRow aViewRows[] = {
    // command                 class registration            settings                         open                    close                    is open                    close with frame
    {IDM_VIEW_PARLIST,         RegisterParListClass,         VIEW_SETTINGS(ParView),          OpenParList,            CloseParList,            IsParListOpen,             FALSE},
    {IDM_VIEW_OVERVIEW,        RegisterOverviewClass,        VIEW_SETTINGS(Overview),         OpenOverview,           CloseOverview,           IsOverviewOpen,            FALSE},
    {IDM_VIEW_INFO,            RegisterInfoViewClass,        VIEW_SETTINGS(InfoView),         OpenInfoView,           CloseInfoView,           IsInfoViewOpen,            FALSE},
    {IDM_VIEW_WORKDATA,        RegisterWorkViewClass,        VIEW_SETTINGS(WorkView),         OpenWorkView,           CloseWorkView,           IsWorkViewOpen,            FALSE},
    {IDM_ERROR_VIEW,           RegisterErrorViewClass,       VIEW_SETTINGS(ErrorView),        OpenErrorView,          CloseErrorView,          IsErrorViewOpen,           FALSE},
    {IDM_VIEW_TREND,           RegisterTrendViewClass,       VIEW_SETTINGS(TrendView),        OpenTrendView,          CloseTrendView,          IsTrendViewOpen,           FALSE},
    {IDM_VIEW_PROTOCOL,        RegisterProtViewClass,        VIEW_SETTINGS(ProtView),         OpenProtView,           CloseProtView,           IsProtViewOpen,            FALSE},
    {IDM_VIEW_IDENTIFIER,      RegisterIdentifierViewClass,  VIEW_SETTINGS(IdentifierView),   OpenIdentifierView,     CloseIdentifierView,     IsIdentifierViewOpen,      TRUE},
    {IDM_OPTION_FREE_TELEGRAM, nullptr,                      nullptr, nullptr,                OpenFreeTelegramDialog, CloseFreeTelegramDialog, IsFreeTelegramDialogOpen,  FALSE},
    {IDM_OPTION_FREE_3BYTE,    nullptr,                      nullptr, nullptr,                OpenThreeByteCmdDialog, CloseThreeByteCmdDialog, IsThreeByteCmdDialogOpen,  FALSE},
    {IDM_OPTION_DEBUG,         nullptr,                      nullptr, nullptr,                OpenProgramDebugDialog, CloseDebugDialog,        IsDebugDialogOpen,         FALSE},
};
const size_t cViewRows = sizeof aViewRows / sizeof aViewRows[0];
