/*
 * Resource and command ids of KDS.
 *
 * Shared by the resource scripts and the C++ sources, so it holds nothing but
 * #define lines. The language modules carry the same resources under the same
 * ids, which is why none of these numbers may ever change.
 */
#ifndef KDS_RESOURCES_RESOURCE_H
#define KDS_RESOURCES_RESOURCE_H

/* Resources */
#define IDR_ACCEL               102
#define IDR_MENU_FRAME          104
#define IDR_MENU_PROTOCOL       106     /* while the protocol view is the active child */
#define IDR_MENU_TREND          108     /* while the actual-values graph is the active child */
#define IDI_KDS                 111
#define IDI_PROTVIEW            201     /* the protocol view */
#define IDI_FAULT_OPENED        176     /* fault list: an opened row */
#define IDI_FAULT_CLOSED        177     /* fault list: a closed row */
#define IDI_SORT_ASCENDING      178     /* list header arrows */
#define IDI_SORT_DESCENDING     179
#define IDI_ERRORVIEW           200     /* the fault list */
#define IDI_IDENTVIEW           202     /* the identifier selection view */
#define IDI_INFOVIEW            203     /* the device information view */
#define IDI_PARLIST             205     /* the parameter list */
#define IDI_WORKVIEW            206     /* the operating data view */
#define IDI_OVERVIEW            204     /* the overview */
#define IDI_TREND               207     /* the actual-values graph */
#define IDR_TOOLBAR             115     /* the toolbar layout (type RT_KDS_TOOLBAR) and its image strip (bitmap) */
#define IDB_LOGO                120

/* Resource type of the toolbar layout: a version word, image width, image
   height, item count, then one command id per item (TOOLBAR_SEPARATOR for a gap). */
#define RT_KDS_TOOLBAR          241
#define TOOLBAR_LAYOUT_VERSION  1
#define TOOLBAR_IMAGE_CX        16
#define TOOLBAR_IMAGE_CY        16
#define TOOLBAR_SEPARATOR       0

/* Positions (from 0) of the "Window" popup in the menu bars; the MDI client
   appends its window list to the one of IDR_MENU_FRAME. */
#define WINDOW_POPUP_POS_FRAME     8
#define WINDOW_POPUP_POS_PROTOCOL  9
#define WINDOW_POPUP_POS_TREND     9

/* Menu commands. Each command's string-table text sits at the same number. */
#define IDM_HELP_ABOUT                  32771
#define IDM_VIEW_PARLIST                32773
#define IDM_DIAG_DEVICE                 32774
#define IDM_DIAG_START                  32775
#define IDM_DIAG_STOP                   32776
#define IDM_VIEW_WORKDATA               32778
#define IDM_VIEW_OVERVIEW               32779
#define IDM_DATASET_FILE_TO_DEVICE      32780
#define IDM_DATASET_FILE_TO_EDITOR      32781
#define IDM_DATASET_FILE_TO_STORAGE     32782
#define IDM_DATASET_DEVICE_TO_FILE      32783
#define IDM_DATASET_DEVICE_TO_EDITOR    32784
#define IDM_DATASET_DEVICE_TO_STORAGE   32785
#define IDM_DATASET_STORAGE_TO_FILE     32786
#define IDM_DATASET_STORAGE_TO_EDITOR   32787
#define IDM_DATASET_STORAGE_TO_DEVICE   32788
#define IDM_DATASET_STORAGE_CLEAR       32789
#define IDM_VIEW_INFO                   32791
#define IDM_ERROR_VIEW                  32792
#define IDM_ERROR_CLEAR                 32793
#define IDM_OPTION_COM                  32794
#define IDM_VIEW_TREND                  32795
#define IDM_VIEW_PROTOCOL               32796
#define IDM_OPTION_AUTOSTART            32797
#define IDM_DATASET_CELL                32798
#define IDM_DATASET_BACKUP              32799
#define IDM_DIAG_COMPO                  32800
#define IDM_OPTION_BLOCKMODE            32801
#define IDM_CTRL_ON                     32802
#define IDM_CTRL_PARKING                32803
#define IDM_CTRL_SUPPLEMENTAL           32804
#define IDM_CTRL_VENTILATING            32805
#define IDM_CTRL_BOOST                  32806
#define IDM_CTRL_CIRCPUMP               32807
#define IDM_CTRL_OFF                    32808
#define IDM_CTRL_EMC                    32809
#define IDM_CTRL_INTERLOCK              32810
#define IDM_CALI_VOLTAGE                32811
#define IDM_CALI_GLOWPLUG               32812
#define IDM_CALI_CO2                    32813
#define IDM_OPTION_FREE_TELEGRAM        32814
#define IDM_OPTION_DEBUG                32815
#define IDM_OPTION_DEBUG_HEADER         32816
#define IDM_DIAG_PROTOSTART             32817
#define IDM_DIAG_PROTOSTOP              32818
#define IDM_DIAG_FILLPIPE               32819
#define IDM_DIAG_FUELPUMP               32820
#define IDM_PRINT_REPORT                32832
#define IDM_CALI_CO2_COLD               32833
#define IDM_PROT_STOP                   32834
#define IDM_PROT_CLEAR                  32835
#define IDM_PROT_STATES                 32836
#define IDM_PROT_TIMEDIFF               32837
#define IDM_PROT_RXTX                   32838
#define IDM_PROT_TOFILE                 32839
#define IDM_PROT_FILE                   32840
#define IDM_TREND_SPLIT                 32841
#define IDM_TREND_COLORS                32842
#define IDM_TREND_ALL                   32843
#define IDM_TREND_NONE                  32844
#define IDM_TREND_CURVE1                32845
#define IDM_TREND_CURVE2                32846
#define IDM_TREND_CURVE3                32847
#define IDM_TREND_CURVE4                32848
#define IDM_TREND_CURVE5                32849
#define IDM_TREND_CURVE6                32850
#define IDM_TREND_CURVE7                32851
#define IDM_TREND_CURVE8                32852
#define IDM_TREND_CURVE9                32853
#define IDM_TREND_CURVE10               32854
#define IDM_TREND_CURVE11               32855
#define IDM_TREND_CURVE12               32856
#define IDM_TREND_CURVE13               32857
#define IDM_TREND_CURVE14               32858
#define IDM_TREND_CURVE15               32859
#define IDM_TREND_CURVE16               32860
#define IDM_TREND_CURVE17               32861
#define IDM_TREND_CURVE18               32862
#define IDM_TREND_CURVE19               32863
#define IDM_TREND_CURVE20               32864
#define IDM_WINDOW_CASCADE              32865
#define IDM_WINDOW_TILE                 32866
#define IDM_WINDOW_ARRANGE              32867
#define IDM_WINDOW_CLOSEALL             32868
#define IDM_DIAG_SAVE_REPORT            32871
#define IDM_DIAG_OPEN_REPORT            32872
#define IDM_DIAG_EXIT                   32873
#define IDM_HELP_FINDER                 32874
#define IDM_OPTION_BLOCKBAUD            32875
#define IDM_CONTEXT_HELP                32876
#define IDM_HELP_FOCUS                  32877
#define IDM_HELP_TOPIC                  32878
#define IDM_PROT_COLORS                 32879
#define IDM_OPTION_BUSMON_FILTER        32880
#define IDM_OPTION_NOISEGEN             32881
#define IDM_HELP_MANUAL                 32885
#define IDM_VIEW_IDENTIFIER             32886
#define IDM_OPTION_HISTORY              32895
#define IDM_CTRL_PARKING_EOL            32897
#define IDM_CTRL_SUPPLEMENTAL_EOL       32898
#define IDM_OPTION_DELETE_WORKDATA      33424
#define IDM_OPTION_FREE_3BYTE           33425
#define IDM_DIAG_INTERVAL               33426
#define IDM_LANGUAGE                    33427
#define IDM_PROT_TOTALTIME              34457

#endif /* KDS_RESOURCES_RESOURCE_H */
