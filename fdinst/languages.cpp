// The rows are the installer's own ANSI bytes, written as escapes so that the
// source stays ASCII: Windows-1252 for the European rows, Shift-JIS (code page
// 932) for Japanese. The rows beyond the English and German ones are
// translations of the English row.
#include "fdinst/languages.h"

#include <iconv.h>

#include <cerrno>

namespace fdinst {

namespace {

// A row holds a language id, its code page, a name and 21 texts indexed by TextSlot. language_row
// takes the first row with an id and falls back to element 0, so ids must be unique and English
// must stay first. The %d and %s conversions in each text are filled by disklet_windows.cpp in
// slot order, except French slot 13.
const std::array<LanguageRow, 8> kRows = {{
    {9, 1252, "English", {{
        "OK",  // 0
        "Cancel",  // 1
        "Select",  // 2
        "Start",  // 3
        "STOP",  // 4
        "&Yes",  // 5
        "&All Yes",  // 6
        "&No",  // 7
        "Start installation",  // 8
        "Start data copy",  // 9
        "Destination:",  // 10
        "Create directory?",  // 11
        "Insert Disk %d",  // 12
        "Total Data%d Transferred Data no%d",  // 13
        "Cancel job and end application?",  // 14
        "Directory:",  // 15
        "Error (%d) has occured\nClosing application",  // 16
        "Complete",  // 17
        "Cancel",  // 18
        "Overwrite",  // 19
        "OK to overwrite existing file'%s'?",  // 20
    }}},
    {7, 1252, "German", {{
        "OK",  // 0
        "Abbrechen",  // 1
        "Ausw\xE4hlen",  // 2
        "Start",  // 3
        "Abbrechen",  // 4
        "&Ja",  // 5
        "Ja, &alle",  // 6
        "&Nein",  // 7
        "Installation starten",  // 8
        "Datenkopiervorgang starten",  // 9
        "Ziel:",  // 10
        "Verzeichnis erstellen?",  // 11
        "Diskette %d einlegen",  // 12
        "Anzahl Disketten %d, \xDC" "bertragene Disketten %d",  // 13
        "Auftrag abbrechen und Anwendung beenden?",  // 14
        "Verzeichnis:",  // 15
        "Fehler (%d) ist aufgetreten\nDie Anwendung wird geschlossen",  // 16
        "Fertig",  // 17
        "Abbrechen",  // 18
        "\xDC" "berschreiben",  // 19
        "Bestehende Datei '%s' \xFC" "berschreiben?",  // 20
    }}},
    {10, 1252, "Spanish", {{
        "Aceptar",  // 0
        "Cancelar",  // 1
        "Seleccionar",  // 2
        "Iniciar",  // 3
        "PARAR",  // 4
        "&S\xED",  // 5
        "S\xED a &todo",  // 6
        "&No",  // 7
        "Iniciar instalaci\xF3n",  // 8
        "Iniciar copia de datos",  // 9
        "Destino:",  // 10
        "\xBF" "Crear directorio?",  // 11
        "Inserte el disco %d",  // 12
        "Total de discos %d, discos transferidos %d",  // 13
        "\xBF" "Cancelar el trabajo y salir de la aplicaci\xF3n?",  // 14
        "Directorio:",  // 15
        "Se ha producido el error (%d)\nLa aplicaci\xF3n se cerrar\xE1",  // 16
        "Terminado",  // 17
        "Cancelado",  // 18
        "Sobrescribir",  // 19
        "\xBFSobrescribir el archivo existente '%s'?",  // 20
    }}},
    {12, 1252, "French", {{
        "OK",  // 0
        "Annuler",  // 1
        "S\xE9lectionner",  // 2
        "D\xE9marrer",  // 3
        "ARR\xCATER",  // 4
        "&Oui",  // 5
        "Oui pour &tous",  // 6
        "&Non",  // 7
        "D\xE9marrer l'installation",  // 8
        "D\xE9marrer la copie des donn\xE9" "es",  // 9
        "Destination :",  // 10
        "Cr\xE9" "er le r\xE9pertoire ?",  // 11
        "Ins\xE9rez le disque %d",  // 12
        "Transfert des donn\xE9" "es du disque %d/%d",  // 13
        "Annuler la t\xE2" "che et quitter l'application ?",  // 14
        "R\xE9pertoire :",  // 15
        "L'erreur (%d) s'est produite\nFermeture de l'application",  // 16
        "Termin\xE9",  // 17
        "Annul\xE9",  // 18
        "Remplacer",  // 19
        "Remplacer le fichier existant '%s' ?",  // 20
    }}},
    {16, 1252, "Italian", {{
        "OK",  // 0
        "Annulla",  // 1
        "Seleziona",  // 2
        "Avvia",  // 3
        "STOP",  // 4
        "&S\xEC",  // 5
        "S\xEC a &tutti",  // 6
        "&No",  // 7
        "Avvia installazione",  // 8
        "Avvia copia dei dati",  // 9
        "Destinazione:",  // 10
        "Creare la cartella?",  // 11
        "Inserire il disco %d",  // 12
        "Dischi totali %d, dischi trasferiti %d",  // 13
        "Annullare il lavoro e chiudere l'applicazione?",  // 14
        "Cartella:",  // 15
        "Si \xE8 verificato l'errore (%d)\nChiusura dell'applicazione",  // 16
        "Completato",  // 17
        "Annullato",  // 18
        "Sovrascrivi",  // 19
        "Sovrascrivere il file esistente '%s'?",  // 20
    }}},
    {17, 932, "Japanese", {{
        "OK",  // 0
        "\x83L\x83\x83\x83\x93\x83Z\x83\x8B",  // 1
        "\x91I\x91\xF0",  // 2
        "\x8AJ\x8En",  // 3
        "\x92\x86\x8E~",  // 4
        "\x82\xCD\x82\xA2(&Y)",  // 5
        "\x82\xB7\x82\xD7\x82\xC4\x82\xCD\x82\xA2(&A)",  // 6
        "\x82\xA2\x82\xA2\x82\xA6(&N)",  // 7
        "\x83" "C\x83\x93\x83X\x83g\x81[\x83\x8B\x8AJ\x8En",  // 8
        "\x83" "f\x81[\x83^\x83R\x83s\x81[\x8AJ\x8En",  // 9
        "\x83R\x83s\x81[\x90\xE6:",  // 10
        "\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xF0\x8D\xEC\x90\xAC\x82\xB5\x82\xDC\x82\xB7\x82\xA9?",  // 11
        "\x83" "f\x83" "B\x83X\x83N %d \x82\xF0\x91}\x93\xFC\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2",  // 12
        "\x91S\x83" "f\x83" "B\x83X\x83N\x90\x94 %d  \x93]\x91\x97\x8D\xCF\x82\xDD\x83" "f\x83" "B\x83X\x83N %d",  // 13
        "\x8D\xEC\x8B\xC6\x82\xF0\x92\x86\x8E~\x82\xB5\x82\xC4\x83" "A\x83v\x83\x8A\x83P\x81[\x83V\x83\x87\x83\x93\x82\xF0\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x82\xA9?",  // 14
        "\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A:",  // 15
        "\x83G\x83\x89\x81[ (%d) \x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n\x83" "A\x83v\x83\x8A\x83P\x81[\x83V\x83\x87\x83\x93\x82\xF0\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB7",  // 16
        "\x8A\xAE\x97\xB9",  // 17
        "\x83L\x83\x83\x83\x93\x83Z\x83\x8B\x82\xB5\x82\xDC\x82\xB5\x82\xBD",  // 18
        "\x8F\xE3\x8F\x91\x82\xAB",  // 19
        "\x8A\xF9\x91\xB6\x82\xCC\x83t\x83@\x83" "C\x83\x8B'%s'\x82\xF0\x8F\xE3\x8F\x91\x82\xAB\x82\xB5\x82\xDC\x82\xB7\x82\xA9?",  // 20
    }}},
    {19, 1252, "Dutch", {{
        "OK",  // 0
        "Annuleren",  // 1
        "Selecteren",  // 2
        "Starten",  // 3
        "STOPPEN",  // 4
        "&Ja",  // 5
        "Ja, &alles",  // 6
        "&Nee",  // 7
        "Installatie starten",  // 8
        "Gegevens kopi\xEBren starten",  // 9
        "Doel:",  // 10
        "Map maken?",  // 11
        "Plaats diskette %d",  // 12
        "Totaal diskettes %d, overgedragen diskettes %d",  // 13
        "Taak annuleren en toepassing afsluiten?",  // 14
        "Map:",  // 15
        "Fout (%d) is opgetreden\nToepassing wordt gesloten",  // 16
        "Voltooid",  // 17
        "Geannuleerd",  // 18
        "Overschrijven",  // 19
        "Bestaand bestand '%s' overschrijven?",  // 20
    }}},
    {22, 1252, "Portuguese", {{
        "OK",  // 0
        "Cancelar",  // 1
        "Selecionar",  // 2
        "Iniciar",  // 3
        "PARAR",  // 4
        "&Sim",  // 5
        "Sim para &todos",  // 6
        "&N\xE3o",  // 7
        "Iniciar instala\xE7\xE3o",  // 8
        "Iniciar c\xF3pia de dados",  // 9
        "Destino:",  // 10
        "Criar pasta?",  // 11
        "Insira o disco %d",  // 12
        "Total de discos %d, discos transferidos %d",  // 13
        "Cancelar o trabalho e sair da aplica\xE7\xE3o?",  // 14
        "Pasta:",  // 15
        "Ocorreu o erro (%d)\nA aplica\xE7\xE3o ser\xE1 fechada",  // 16
        "Conclu\xED" "do",  // 17
        "Cancelado",  // 18
        "Substituir",  // 19
        "Substituir o arquivo existente '%s'?",  // 20
    }}},
}};

}  // namespace

// Gives callers the whole table, English first.
const std::array<LanguageRow, 8>& language_rows() { return kRows; }

// Linear search over the eight rows. Any id without a row, 0 and negatives included, gets the
// English row.
const LanguageRow& language_row(int lang) {
    for (const LanguageRow& row : kRows) {
        if (row.lang == lang) return row;
    }
    return kRows[0];
}

std::string ansi_to_utf8(std::string_view text, unsigned code_page) {
    const std::string from = "CP" + std::to_string(code_page);
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    // If iconv does not know CP<n>, the text is converted as Windows-1252 instead.
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "CP1252");
    std::string out;
    // Output passes through a 256-byte buffer. E2BIG only means the buffer filled, so the loop
    // keeps what was converted and calls again.
    char buffer[256];
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    while (in_left > 0) {
        char* to = buffer;
        std::size_t to_left = sizeof buffer;
        const std::size_t done = iconv(cd, &in, &in_left, &to, &to_left);
        // Whatever was converted before iconv stopped is kept, whether the stop came from a full
        // buffer or a bad byte.
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        // Any other stop, such as an invalid or incomplete sequence, appends U+FFFD and skips one
        // input byte. For example, a Shift-JIS lead byte at the very end has no trail byte, so it
        // becomes U+FFFD and the loop ends.
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out += "\xEF\xBF\xBD";  // a byte the code page has no character for
            ++in;
            --in_left;
        }
    }
    iconv_close(cd);
    return out;
}

InstallerTexts choose_texts(const StartupInfo& info, unsigned ansi_code_page) {
    InstallerTexts texts;
    const LanguageRow& english = language_row(kLangEnglish);
    // The English row is all ASCII, so its bytes are already UTF-8 and can be used unconverted as
    // the base.
    for (int slot = 0; slot < kTextSlots; ++slot) texts.text[slot] = english.texts[slot];
    // A file without LANG= gets English.
    const int lang = info.lang.value_or(kLangEnglish);
    // With LANG=0, only the slots the file gives replace English, converted by the machine's ANSI
    // code page, and slots outside 0..20 are ignored. A file giving only 3= and 8= keeps English
    // everywhere else.
    if (lang == kLangFromFile) {
        for (const auto& [slot, value] : info.language_texts) {
            if (slot >= 0 && slot < kTextSlots) texts.text[slot] = ansi_to_utf8(value, ansi_code_page);
        }
    } else {
        // Otherwise a whole row replaces English, converted by the row's own code page, so the
        // Japanese row goes through 932. An unknown id converts the English row.
        const LanguageRow& row = language_row(lang);
        for (int slot = 0; slot < kTextSlots; ++slot) texts.text[slot] = ansi_to_utf8(row.texts[slot], row.code_page);
    }
    // Set from the id, not from the texts used, so only LANG=12 swaps the progress figures; texts
    // from the file keep count first.
    texts.progress_current_first = lang == kLangFrench;
    return texts;
}

}  // namespace fdinst
