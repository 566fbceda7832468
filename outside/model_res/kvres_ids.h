// Names of the dialog and control ids in KVRES.rc. The numbers are the ones
// the status monitor asks for; the names are the monitor's own where it has
// one (IDC_TROUBLE_SHOOT_BTN, IDC_SUB_BTN, ...). Only #defines: the resource
// compiler reads nothing else from a header.

// Dialogs
#define IDD_PREFERENCES        100
#define IDD_STATUS             102
#define IDD_GUIDE              103
#define IDD_ABOUT              104
#define IDD_PROGRESS_WAIT      105
#define IDD_INK_INFO           106
#define IDD_CARTRIDGE_CHECK    107
#define IDD_AGENT_SWITCH       111

// Preferences (100)
#define IDC_NOTIFY_LIST        200
#define IDC_SOUND_ICON         201
#define IDC_SOUND_CHECK        202
#define IDC_DEFAULT_BTN        203
#define IDC_NOTIFY_ICON        204
#define IDC_TRAY_LIST          205
#define IDC_TRAY_CHECK         206
#define IDC_TRAY_PREVIEW       207
#define IDC_SHARE_CHECK        208

// Status window (102): status pane
#define IDC_SERVICE_CALL_BTN   91
#define IDC_PRINTER_PICTURE    210
#define IDC_MESSAGE_TEXT       212
#define IDC_TROUBLE_SHOOT_BTN  215
#define IDC_TROUBLE_SHOOT_TEXT 241
#define IDC_STATUS_RULE        307
#define IDC_PRNCANCEL_BTN      310
#define IDC_SUB_BTN            325
#define IDC_STATE_ICON         383
#define IDC_STATUS_TITLE       384
#define IDC_JOB_TEXT           385
// ... progress pane
#define IDC_DOCUMENT_TEXT      300
#define IDC_PAGES_TEXT         301
#define IDC_MEDIA_TEXT         302
#define IDC_TIME_LABEL         303
#define IDC_PRINT_ANIMATION    304
#define IDC_PROGRESS_BAR       305
#define IDC_TIME_TEXT          306
#define IDC_PRNSTOP_BTN        308
#define IDC_PRNPAUSE_BTN       309
// ... ink pane
#define IDC_INK_CAPTION        311
#define IDC_BLACK_CAPTION      312
#define IDC_COLOR_CAPTION      313
#define IDC_BLACK_METER        314
#define IDC_COLOR_METER        315
#define IDC_CSICINFO_BTN       30600
#define IDC_INK_REMAIN_TEXT    30601
#define IDC_INK_DETAIL_FRAME   30602
#define IDC_INK_DETAIL_AREA    30603
#define IDC_INK_FULL_CAPTION   30604
#define IDC_INK_EMPTY_CAPTION  30605
// ... tips pane and troubleshooting-page bar
#define IDC_TIPS_RULE          216
#define IDC_TIPS_BTN           317
#define IDC_TIP_TEXT           318
#define IDC_TIP_FRAME          319
#define IDC_HELP_BTN           320
#define IDC_SUPPORT_PAGE_BTN   386
// ... placeholders, hidden by the panes
#define IDC_COMPACT_AREA_START 380
#define IDC_COMPACT_AREA_END   381
#define IDC_PROGRESS_AREA      382

// Troubleshooting guide (103)
#define IDC_GUIDE_PICTURE      230
#define IDC_GUIDE_TEXT         231
#define IDC_GUIDE_BACK         232
#define IDC_GUIDE_NEXT         233
#define IDC_GUIDE_CLOSE        234

// About box (104)
#define IDC_DRIVER_VERSION     289
#define IDC_SETTINGS_VERSION   290
#define IDC_MONITOR_VERSION    291
#define IDC_TWAPI_VERSION      292
#define IDC_TWAPI_SET_VERSION  293
#define IDC_OLDER_API_LABEL    294
#define IDC_OLDER_API_TEXT     295
#define IDC_TWAPI_LABEL        296
#define IDC_TWAPI_SET_LABEL    297

// Progress wait (105)
#define IDC_WAIT_TEXT          390

// Ink information (106): captions 30610 + row, black values 30615 + row,
// colour values 30620 + row; rows: production date, name, second text,
// column caption, manufacturer
#define IDC_INK_ROW_CAPTION    30610
#define IDC_INK_BLACK_VALUE    30615
#define IDC_INK_COLOR_VALUE    30620

// Cartridge check and warning (107)
#define IDC_CARTRIDGE_TEXT     30550
#define IDC_CARTRIDGE_DETAIL   30551
#define IDC_CARTRIDGE_MORE_BTN 30552

// Agent switch (111)
#define IDC_AGENT_TEXT         222
