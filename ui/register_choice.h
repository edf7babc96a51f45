// Where the window's "Register..." keeps the register of written tags: this computer's file, or
// a PostgreSQL server that several desks share, and the name this desk records beside each
// write. Both windows, their command lines and both editions go through here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "frm_rw_layout.h"
#include "register_location.h"

namespace vorn::ui {

// Where the choice is remembered for the user, next to "Site" (QSettings keys, registry values).
inline constexpr std::string_view kRegisterServerSetting = "RegisterServer";
inline constexpr std::string_view kDeskSetting = "Desk";

struct RegisterChoice {
    std::string server;  // a connection string; empty: this computer's file
    std::string desk;    // empty: the computer's name
};

// The choice as read back from the settings: a desk name that could not have been typed is no
// desk name. The server is kept as stored; what is wrong with it is said when it is used.
RegisterChoice StoredRegisterChoice(std::string server, std::string desk);

// Where the register is, and who writes in it, with this choice (VORN_REGISTER and VORN_DESK
// still win).
RegisterLocation ChosenLocation(const RegisterChoice& choice);
RegisterWriter ChosenWriter(const RegisterChoice& choice, Edition edition);

// The dialog's answer, checked before it is saved. With VORN_REGISTER set (`placeFromVariable`)
// the variable decides the place: only the desk's name is taken, and the saved server stays.
struct RegisterChoiceCheck {
    RegisterChoice choice;               // trimmed, when accepted
    std::optional<std::string> refusal;  // why it was not saved, in the edition's language
    bool Accepted() const { return !refusal; }
};
RegisterChoiceCheck CheckRegisterChoice(bool onServer, std::string_view server,
                                        std::string_view desk, bool placeFromVariable,
                                        const RegisterChoice& saved, Edition edition);

// The dialog's words.
struct RegisterDialogTexts {
    std::string title;
    std::string fileOption;         // "This computer's file"
    std::string serverOption;       // "A PostgreSQL server"
    std::string serverPlaceholder;  // an example of a connection string
    std::string serverHint;         // the two forms, and where the password comes from
    std::string deskLabel;          // "Desk name", and what VORN_DESK names it when set
    std::string ok, cancel;
};
RegisterDialogTexts RegisterDialogTextsFor(Edition edition);

// What the dialog shows beside "This computer's file": the file's path.
std::string DefaultRegisterFile();

// Set when VORN_REGISTER decides where the register is, whatever is chosen: what the dialog says
// instead of offering the choice, the variable's server shown without any password.
std::optional<std::string> RegisterVariableNote(Edition edition);

// Where a register is, for people: "server postgresql://user@host:5432/cards", or the file's path.
std::string RegisterWhereText(const std::string& where, Edition edition);

// The password box: its title and the words that name the server asking.
std::string PasswordDialogTitle(Edition edition);
std::string PasswordPrompt(const std::string& where, Edition edition);

// Why a job on the command line stopped at a password: no one is there to type it.
std::string CommandLinePasswordAdvice(Edition edition);

}  // namespace vorn::ui
