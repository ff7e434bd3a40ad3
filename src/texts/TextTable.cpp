/*
 * Keeps the German and English texts in one compile-time table and finds them by row number.
 * LoadText adds a text number and a language offset, checks the range of the sum and passes it to
 * TextTable::row. There a number above EnglishOffset selects the English column, and find searches
 * for the German number that remains. A number without an entry comes back as an empty optional,
 * which LoadText turns into a failure with a message. The static assertions protect the order and
 * limits that search and range check rely on.
 */
#include "TextTable.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// One entry per German number; its English row is the same number + EnglishOffset, so the
// two blocks cannot drift apart. Most rows belong to the configuration program; this
// monitor shows only 174, 175 and 261, whose texts (blanks and spelling included) must
// stay exactly as they are.
struct Entry {
    // The search key. Numbers may be left out but not repeated, since a binary search would reach
    // only one of two equal entries.
    int number;
    // A literal that lives as long as the program. Its length is not stored: row relies on the
    // terminating zero, so a zero character inside a text would cut it short there.
    const char16_t *german;
    // Needs a text even where no translation exists, as in row 260, which repeats the German one.
    // row does not fall back from one language to the other.
    const char16_t *english;
};

// The numbers are what callers ask for, so an existing row must keep its number; a new text takes
// a free number and goes in at its sorted place. Equal texts, such as those of rows 1 and 98,
// remain separate entries, so one can be reworded without changing the other. The umlauts stand
// directly in the literals, so the compiler has to read this source in the encoding in which it is
// saved.
constexpr Entry Entries[] = {
    // Menus of the configuration program: file
    {1, u"Datei", u"File"},
    {2, u"Über Ordel", u"About Ordel"},
    {3, u"Sprache", u"Language"},
    {4, u"Deutsch", u"German"},
    {5, u"Englisch", u"English"},
    {6, u"Andere Sprache", u"Other language"},
    {7, u"Serielle Schnittstelle", u"Serial port"},
    {8, u"Ladeoption", u"Load option"},
    {9, u"Beim Start lesen", u"Read at start-up"},
    {10, u"Konfiguration laden", u"Load configuration"},
    {11, u"Konfiguration speichern", u"Save configuration"},
    {12, u"Konfiguration speichern unter ...", u"Save configuration as ..."},
    {13, u"Konfiguration drucken", u"Print configuration"},
    {14, u"Druckereinrichtung", u"Printer setup"},
    {15, u"Anlage lesen", u"Read exchange"},
    {16, u"Anlage schreiben", u"Write exchange"},
    {17, u"Einstellungsdatei speichern", u"Save settings file"},
    {18, u"Beenden", u"Exit"},
    // configuration
    {19, u"Konfiguration", u"Configuration"},
    {20, u"EPROM-Typ", u"EPROM type"},
    {21, u"Anlagentyp", u"Exchange type"},
    {22, u"Protokoll", u"Protocol"},
    {23, u"1TR6", u"1TR6"},
    {24, u"Euro-ISDN (DSS1)", u"Euro-ISDN (DSS1)"},
    {25, u"Landeskennung", u"National code"},
    {26, u"Deutschland", u"Germany"},
    {27, u"Österreich", u"Austria"},
    {28, u"Schweiz", u"Switzerland"},
    {29, u"Niederlande", u"Netherlands"},
    {30, u"Luxemburg", u"Luxembourg"},
    {31, u"Version", u"Version"},
    {32, u"Wartemusik", u"Music on hold"},
    {33, u"Wartemeldung", u"Message on hold"},
    {34, u"Anschlussart", u"Connection type"},
    {35, u"Mehrgeräteanschluss", u"Point-to-multipoint"},
    {36, u"Anlagenanschluss", u"Point-to-point"},
    {37, u"Basisrufnummern", u"Base numbers"},
    {38, u"Vermittlungsplätze", u"Operator terminals"},
    {39, u"Türstation", u"Door station"},
    {40, u"MSN-Einstellungen", u"MSN settings"},
    {41, u"EAZ-Einstellungen", u"EAZ settings"},
    {42, u"Anlage zurücksetzen", u"Reset exchange"},
    {43, u"Autoloader", u"Autoloader"},
    {44, u"Einstellungen", u"Settings"},
    // costs
    {45, u"Kosten", u"Costs"},
    {46, u"Kosten lesen", u"Read costs"},
    {47, u"Kosten anzeigen", u"Show costs"},
    {48, u"Kosten zurücksetzen", u"Reset costs"},
    {49, u"Kostenjournal", u"Cost journal"},
    // mode and passwords
    {50, u"Modus", u"Mode"},
    {51, u"Normalmodus", u"Normal mode"},
    {52, u"Administratormodus", u"Administration mode"},
    {53, u"Diagnosemodus", u"Diagnostic mode"},
    {54, u"Passwörter", u"Passwords"},
    {55, u"Administrator-Passwort ändern", u"Change administrator password"},
    {56, u"Diagnose-Passwort ändern", u"Change diagnostic password"},
    // diagnostics
    {57, u"Diagnose", u"Diagnostics"},
    {58, u"Leitungsmonitor daverur", u"Line monitor daverur"},
    {59, u"Anlagenstatus", u"Exchange status"},
    {60, u"Speicherauszug", u"Dump"},
    {61, u"Speicherauszug lesen", u"Read dump"},
    {62, u"Speicherauszug speichern", u"Save dump"},
    {63, u"Speicherauszug drucken", u"Print dump"},
    {64, u"Serieller Speicherauszug", u"Serial dump"},
    // help
    {65, u"Hilfe", u"Help"},
    {66, u"Inhalt", u"Contents"},
    {67, u"Index", u"Index"},
    {68, u"Hilfe suchen", u"Search help"},
    {69, u"Hilfe verwenden", u"Using help"},
    {70, u"Tastatur", u"Keyboard"},
    {71, u"Befehle", u"Commands"},
    {72, u"Glossar", u"Glossary"},
    {73, u"Produktunterstützung", u"Product support"},

    // Services of an extension
    {78, u"Telefon", u"Telephone"},
    {79, u"Fax G3", u"G3 fax"},
    {80, u"Modem", u"Modem"},
    {81, u"Btx-Terminal", u"Videotex terminal"},
    {82, u"Anrufbeantworter", u"Answering machine"},
    {83, u"Kombigerät", u"Combined device"},

    // Line-access classes of an extension
    {84, u"unbeschränkt", u"unbarred"},
    {85, u"national", u"national"},
    {86, u"Ortsbereich", u"local"},
    {87, u"abgehend gesperrt", u"outgoing barred"},
    {88, u"voll gesperrt", u"fully barred"},
    {89, u"unbekannt", u"unknown"},

    // Short words
    {90, u"ein", u"on"},
    {91, u"aus", u"off"},
    {92, u"ja", u"yes"},
    {93, u"nein", u"no"},
    {94, u"ext.", u"ext."},

    // Extension grid headings
    {95, u"Teilnehmer", u"Extension"},
    {96, u"Dienst", u"Service"},
    {97, u"Einheiten", u"Units"},

    // Cost-journal window menus
    {98, u"Datei", u"File"},
    {99, u"Neu", u"New"},
    {100, u"Speichern", u"Save"},
    {101, u"Laden", u"Load"},
    {102, u"Abbrechen", u"Cancel"},
    {103, u"Speichern und beenden", u"Save and exit"},
    {104, u"Kosten", u"Costs"},
    {105, u"Kosten übernehmen", u"Take over costs"},
    {106, u"Zeile entfernen", u"Remove row"},
    {107, u"Grafik", u"Graph"},
    {108, u"Monatskosten", u"Monthly costs"},
    {109, u"Kosten je Leitung", u"Costs per line"},
    {110, u"Drucken", u"Print"},
    {111, u"Bildschirmausdruck", u"Hardcopy"},
    {112, u"Hilfe", u"Help"},
    {113, u"Tabelle", u"Grid"},
    {114, u"Gerät", u"Device"},
    {115, u"Speichern unter ...", u"Save as ..."},
    {116, u"Jahreskosten", u"Yearly costs"},
    {117, u"Kosten je Teilnehmer", u"Costs per extension"},

    // Extension configuration dialog
    {120, u"Teilnehmerkonfiguration", u"Extension configuration"},
    {121, u"Dienst", u"Service"},
    {122, u"Amtsberechtigung", u"Line limit"},
    {123, u"PIN (4 Ziffern)", u"PIN (4 digits)"},
    {124, u"Gebührenerfassung", u"Metering"},
    {125, u"Amtston", u"Exchange tone"},
    {126, u"Anrufumleitung", u"Call forwarding"},
    {127, u"aus", u"off"},
    {128, u"sofort", u"immediately"},
    {129, u"bei besetzt", u"if busy"},
    {130, u"Kurzbeschreibung", u"Short description"},
    {131, u"Teilnehmer #21", u"Extension #21"},
    {132, u"Teilnehmer #22", u"Extension #22"},
    {133, u"Teilnehmer #23", u"Extension #23"},
    {134, u"Teilnehmer #24", u"Extension #24"},
    {135, u"Teilnehmer #25", u"Extension #25"},
    {136, u"Teilnehmer #26", u"Extension #26"},
    {137, u"Teilnehmer #27", u"Extension #27"},
    {138, u"Teilnehmer #28", u"Extension #28"},
    {139, u"einzeln", u"single"},
    {140, u"mehrfach", u"multiple"},
    {141, u"MSN-Gruppen", u"MSN groups"},
    {142, u"EAZ-Gruppen", u"EAZ groups"},
    {143, u"MSN-Gruppe bearbeiten", u"Edit MSN group"},
    {144, u"EAZ-Gruppe bearbeiten", u"Edit EAZ group"},
    {145, u"MSN-Zuordnung", u"MSN assignment"},

    // General settings dialog
    {150, u"Vorname", u"First name"},
    {151, u"Nachname", u"Last name"},
    {152, u"Straße", u"Street"},
    {153, u"PLZ", u"Postcode"},
    {154, u"Ort", u"Town"},
    {155, u"Kosteneinstellungen", u"Cost settings"},
    {156, u"Gebühr je Einheit", u"Line charge per unit"},
    {157, u"Währung", u"Currency"},
    {158, u"Erinnerungsintervall (Tage)", u"Reminder interval (days)"},

    // Autoloader dialog
    {160, u"Autoloader", u"Autoloader"},
    {161, u"Beginn Tagbetrieb", u"Day mode starts at"},
    {162, u"Beginn Nachtbetrieb", u"Night mode starts at"},

    // Password dialogs, number menu, grid and value entry
    {163, u"Passwort ändern", u"Change password"},
    {164, u"Administrator-Passwort eingeben", u"Enter administrator password"},
    {165, u"Diagnose-Passwort eingeben", u"Enter diagnostic password"},
    {166, u"Passwortprüfung", u"Password check"},
    {167, u"Falsches Passwort !", u"Wrong password !"},
    {168, u"Rufnummern", u"Numbers"},
    {169, u"Erste Rufnummer", u"First number"},
    {170, u"Zweite Rufnummer", u"Second number"},
    {171, u"Tabelle ändern", u"Change grid"},
    {172, u"Wert eingeben", u"Enter value"},

    {173, u"Ordel ISDN-Telefonanlage", u"Ordel ISDN telephone exchange"},

    // Error report: the routine name follows 174 directly, 175 follows after CrLf.
    {174, u"Ein Feher ist in folgendem Modul aufgetreten: ", u"An Error occured in Modul :"},
    {175, u"Soll ein dump zu Auswertung geschrieben werden (serial.dmp) ?",
     u"Do you want to write a dump (serial.dmp) for further analyses ?"},

    {176, u"Soll die Anlage beim Start gelesen werden ?", u"Do you want to read the exchange at start-up ?"},
    {177, u"Tagbetrieb", u"Day mode"},
    {178, u"Nachtbetrieb", u"Night mode"},

    // Hints
    {180, u"Grafik mit Mausklick verlassen", u"Click to leave the graph"},
    {181, u"Doppelklick ändert den Wert", u"Double click to change the value"},
    {182, u"Die Kosten müssen erst geladen werden, bevor sie ins Journal übernommen werden können.",
     u"Costs must be loaded before they can be taken into the journal."},
    {183, u"Dieser Menüpunkt ist noch nicht verfügbar.", u"This menu item is not yet available."},

    // Speed-dial memory menu
    {190, u"Kurzwahlspeicher", u"Speed-dial memory"},
    {191, u"Aus Anlage lesen", u"Read from exchange"},
    {192, u"In Anlage schreiben", u"Write to exchange"},
    {193, u"Datei speichern", u"Save file"},
    {194, u"Datei laden", u"Load file"},
    {195, u"Bearbeiten", u"Edit"},
    {196, u"Drucken", u"Print"},
    {197, u"Soll der Kurzwahlspeicher aus der Anlage gelesen werden ?",
     u"Do you want to read the speed-dial memory from the exchange ?"},
    {198, u"Soll der Kurzwahlspeicher in die Anlage geschrieben werden ?",
     u"Do you want to write the speed-dial memory to the exchange ?"},
    {199, u"Die Datei existiert bereits. Überschreiben ?", u"The file already exists. Overwrite it ?"},
    {200, u"Druckerschrift", u"Printer font"},

    // Printout headings
    {210, u"Ordel Konfigurationsprogramm, Version", u"Ordel configuration program, version"},
    {211, u"Name:", u"Name:"},
    {212, u"Straße:", u"Street:"},
    {213, u"PLZ, Ort:", u"Postcode, town:"},
    {214, u"Datum:", u"Date:"},
    {215, u"Uhrzeit:", u"Time:"},
    {216, u"Kostenjournal", u"Cost journal"},
    {217, u"Monat", u"Month"},
    {218, u"Summe", u"Sum"},
    {219, u"Gesamt", u"Total"},
    {220, u"Teilnehmer   Einheiten   Kosten", u"Extension   Units   Costs"},

    // Day and night mode switching
    {230, u"Betriebsart", u"Mode"},
    {231, u"Tag", u"Day"},
    {232, u"Nacht", u"Night"},
    {233, u"Soll auf Tagbetrieb umgeschaltet werden ?", u"Do you want to switch to day mode ?"},
    {234, u"Soll auf Nachtbetrieb umgeschaltet werden ?", u"Do you want to switch to night mode ?"},
    {235, u"EEPROM ist belegt, bitte später wiederholen.", u"EEPROM is busy, please try again later."},
    {236, u"Fehler beim Umschalten !", u"Error while switching !"},
    {237, u"Umschaltung läuft ...", u"Switching ..."},
    {238, u"Umschaltung abgeschlossen", u"Switching finished"},
    {239, u"Es gibt Änderungen, die noch nicht in die Anlage geschrieben wurden. Trotzdem umschalten ?",
     u"There are changes not yet written to the exchange. Switch anyway ?"},

    // Forwarding and music settings
    {240, u"nach", u"after"},
    {241, u"Rufen", u"rings"},
    {242, u"extern oder intern", u"external or internal"},
    {243, u"Musikeingang aktiv", u"Music input active"},
    {244, u"ja", u"yes"},
    {245, u"nein", u"no"},
    {246, u"frei", u"free"},

    // Messages
    {250, u"Antwort von unbekanntem Gerät !", u"Answer from an unknown device !"},
    {251, u"Keine Zeichen von der seriellen Schnittstelle empfangen !", u"No characters received from the serial port !"},
    {252, u"Fehler beim Schreiben der Datei !", u"Error writing the file !"},
    {253, u"Datei kann nicht geöffnet werden !", u"File cannot be opened !"},
    {254, u"Keine Datei ausgewählt !", u"No file chosen !"},
    {255, u"Kommunikationsfehler !", u"Communication error !"},
    {256, u"Fehler 256", u"Error 256"},
    {257, u"Fehler 257", u"Error 257"},
    {258, u"Fehler 258", u"Error 258"},
    {259, u"Fehler 259", u"Error 259"},
    // The English row of 260 was never translated in the shared table.
    {260, u"Soll eine neue Einstellungsdatei gespeichert werden ?",
     u"Soll eine neue Einstellungsdatei gespeichert werden ?"},
    // Settings notice: follows the file name and one blank.
    {261, u"wird im Windows Verzeichnis angelegt !", u"will be created in your Windows directory !"},
    {263, u"Dies ist keine Speicherkonfigurationsdatei !", u"This is not a memory configuration file !"},
    {264, u"Länge", u"Length"},
    {265, u"% gespeichert", u"% saved"},
    {267, u"Keine Änderungen, es gibt nichts zu speichern.", u"No changes, nothing to save."},
    // 269 and 270 enclose the number of days.
    {269, u"Die Kosten wurden seit ", u"Costs have not been read for "},
    {270, u" Tagen nicht mehr gelesen.", u" days."},
    {271, u"Falsche Antwort von der Anlage !", u"Wrong answer from the exchange !"},
    {272, u"Kommunikationsproblem mit der Anlage !", u"Communication problem with the exchange !"},
    {273, u"% gelesen", u"% read"},
    {274, u"% geschrieben", u"% written"},
    {275, u"Sollen die Kosten zurückgesetzt werden ?", u"Do you want to reset the costs ?"},
    {276, u"Sollen die geänderten Kosten gespeichert werden ?", u"Do you want to save the changed costs ?"},
    {277, u"Soll der Kurzwahlspeicher zurückgesetzt werden ?", u"Do you want to reset the speed-dial memory ?"},

    // Speed-dial entry dialog
    {280, u"Kurzwahleintrag", u"Speed-dial entry"},
    {281, u"Rufnummer", u"Number"},
    {282, u"Funktion", u"Function"},
    {283, u"Babyruf", u"Baby call"},
    {284, u"Rufrhythmus", u"Ring rhythm"},
    {285, u"Sperre", u"Lock"},
    {286, u"Kurzwahl", u"Speed dial"},
    {287, u"Standard", u"Standard"},
    {288, u"Rhythmus 1", u"Rhythm 1"},
    {289, u"Rhythmus 2", u"Rhythm 2"},
    {290, u"Rhythmus 3", u"Rhythm 3"},
    {291, u"aus", u"off"},

    // Call-waiting settings
    {300, u"Anklopfen", u"Call waiting"},
    {301, u"extern", u"external"},
    {302, u"von MSN oder EAZ", u"from MSN or EAZ"},
    {303, u"intern", u"internal"},
    {304, u"von Teilnehmer", u"from extension"},
    {305, u"an Teilnehmer", u"to extension"},
    {306, u"Teilnehmer", u"Extension"},
};

// LoadText adds this to EnglishOffset to get the highest row number it accepts. It has to be
// raised along with the table when a row is added at the end.
constexpr int LastGermanNumber = 306;

// Lookup relies on strictly ascending numbers, and the German block must stay below the
// English one.
static_assert(std::adjacent_find(std::begin(Entries), std::end(Entries),
                                 [](const Entry &a, const Entry &b) { return a.number >= b.number; })
              == std::end(Entries));
// Catches a row lost or added by accident, which the order check alone would let through. The
// numbers 1 to 306 have 52 gaps, for example 74 to 77 and 262, which leaves 254 entries. A
// deliberate change to the table has to change this count as well.
static_assert(std::size(Entries) == 254);
// LoadText refuses row numbers below 1, so an entry 0 could not be reached through it. Its English
// row would also fall exactly on EnglishOffset, which row still treats as a German number.
static_assert(std::begin(Entries)->number >= 1);
// Ties the constant to the real end of the table. If a row 307 were added and the constant stayed
// at 306, LoadText would still find the German text but refuse the English one, whose number would
// lie one above the limit.
static_assert((std::end(Entries) - 1)->number == LastGermanNumber);
// With overlapping blocks one number would mean two texts. If the offset were 300, row 301 would
// be both German 301 and English 1, and row would return the English text, leaving the German one
// out of reach.
static_assert(LastGermanNumber < TextTable::EnglishOffset);

// Takes a German number, with any language offset already removed, and returns a pointer into the
// static table, which the caller must not delete. Any integer is allowed: zero, negative numbers,
// gaps and numbers past the end all give a null pointer.
const Entry *find(int germanNumber)
{
    // Finds the first entry whose number is not smaller than the one wanted, which is not
    // necessarily a match. For 262 it stops at 263, for 0 at entry 1, and for 307 at the end of
    // the table.
    const auto it = std::lower_bound(std::begin(Entries), std::end(Entries), germanNumber,
                                     [](const Entry &e, int n) { return e.number < n; });
    // The end has to be tested first, because there is no entry there to compare. The second test
    // then rejects the neighbour found for a missing number, such as 263 for 262.
    if (it == std::end(Entries) || it->number != germanNumber)
        return nullptr;
    return it;
}

} // namespace

// Accepts any integer and returns an empty optional when the table has no such row, so callers can
// tell a missing row from a text. LoadText checks the range before it calls this, but the function
// does not depend on that.
std::optional<QString> TextTable::row(int number)
{
    // EnglishOffset itself does not count as English. It is looked up as a German number, and
    // since it lies above 306 it finds nothing, so no row exists between the two blocks.
    const bool english = number > EnglishOffset;
    // Both languages share one search: EnglishOffset + 174 is reduced to 174 and finds the same
    // entry as 174 does. The subtraction happens only for numbers above the offset, so its result
    // is at least 1.
    const Entry *entry = find(english ? number - EnglishOffset : number);
    if (!entry)
        return std::nullopt;
    // The column follows the number as it was passed in, not the reduced one used for the search.
    // fromUtf16 copies the characters, so the returned string does not depend on the table.
    return QString::fromUtf16(english ? entry->english : entry->german);
}

// Returns the text for number n in the language the offset selects. With n = 174, offset 0 gives
// the German error text and offset EnglishOffset the English one. An offset that leads to no row
// is a failure; there is no fall-back to another language, so callers have to handle the failed
// result.
Expected<QString> LoadText(int n, int languageOffset)
{
    // Widened so that no pair of arguments can overflow; the sum is only a row number.
    const long long number = static_cast<long long>(n) + languageOffset;
    // Stays empty both when the number is out of range and when it falls into a gap, so the two
    // cases share the failure below.
    std::optional<QString> text;
    // The check makes the narrowing to int below lossless. Without it, n = -2147483648 with offset
    // -2147483474 gives -4294967122, which wraps to 174 in a 32-bit int and would return a text
    // nobody asked for. The limits are wide on purpose: gaps inside them are left for row to find.
    if (number >= 1 && number <= TextTable::EnglishOffset + LastGermanNumber)
        text = TextTable::row(static_cast<int>(number));
    // The message shows the sum, not the two arguments: n = 262 with offset 0 reports "Text row
    // 262 does not exist."
    if (!text)
        return Expected<QString>::failed(QStringLiteral("Text row %1 does not exist.").arg(number));
    return *text;
}
