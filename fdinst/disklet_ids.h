// Resource ids of Disklet's windows (Disklet.rc) and of the messages between
// its unpacking thread and its dialog.
#pragma once

#define IDD_MAIN 100
#define IDD_PROGRESS 101
#define IDD_QUESTION 102
#define IDD_OVERWRITE 103
#define IDD_FOLDER 104

#define IDC_VERSION 1001
#define IDC_DATE 1002
#define IDC_TIME 1003
#define IDC_DEST_LABEL 1004
#define IDC_DEST 1005
#define IDC_SELECT 1006
#define IDC_START 1007
#define IDC_START_HINT 1008
#define IDC_PROGRESS_BAR 1010
#define IDC_PROGRESS_TEXT 1011
#define IDC_STOP 1012
#define IDC_QUESTION_TEXT 1020
#define IDC_OVERWRITE_TEXT 1030
#define IDC_YES 1031
#define IDC_ALL_YES 1032
#define IDC_NO 1033
#define IDC_FOLDER_LABEL 1040
#define IDC_FOLDER_PATH 1041
#define IDC_FOLDER_TREE 1042
