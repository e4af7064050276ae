// The privileged half of an update: what the package's own installer program does as root. It
// opens the user's package and its signature with the user's own rights (no symbolic link
// followed in their names), copies them into a fresh private folder of its own, verifies that
// copy against the installed key and version and the package's control fields, and only then
// has the copy installed; the copy goes with the folder, also when the run is interrupted, and
// each run first removes the copies that earlier runs could not. Nothing a user's process can
// change is read after it was verified. Blocking; nothing throws.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::atualizacao {

struct Versao;

// The Debian package this program is, checked in every update package.
inline constexpr std::string_view PACOTE_DEBIAN = "korvane-pluma";
inline constexpr std::string_view ARQUITETURA_DEBIAN = "amd64";
// The system's package reader, started by the path Debian installs it at, never looked up on
// PATH: both the program's own check and the installer read a package's fields with it.
inline constexpr const char* DPKG_DEB = "/usr/bin/dpkg-deb";
// The signature file sits beside the package under the package's name plus this.
inline constexpr std::string_view SUFIXO_ASSINATURA = ".minisig";
// How long reading a package's fields (and dpkg's record of the installed version) may take,
// and how long the program waits for the installer it starts through pkexec: the person at the
// prompt, then the system's installer, which may wait for the network. The installer itself
// puts no limit on the system's installer.
inline constexpr std::chrono::seconds LIMITE_CAMPOS{30};
inline constexpr std::chrono::minutes LIMITE_INSTALACAO{30};

// Exit statuses of the installer program, one per refusal; the command layer maps them to its
// failure texts (texto_da_recusa). pkexec keeps 126 and 127 for itself, apt-get uses 100.
enum class Recusa : int {
    nenhuma = 0,
    uso = 10,             // wrong arguments, or not started by pkexec as root
    pacote_ilegivel = 11, // missing, a symbolic link, not a regular file, too large
    copia = 12,           // the private folder or the copy could not be made
    chave = 13,           // the installed public key could not be read
    assinatura = 14,      // the signature does not verify, or names another version
    versao_antiga = 15,   // the signed version is not above the installed one
    campos = 16,          // the package is not this program for this architecture and version
    instalacao = 17,      // the package manager failed
    interrompida = 18,    // a signal came before the installation began: nothing was installed
};

// The one-line English text of a refusal, as the command layer shows it after its prefix.
std::string_view texto_da_recusa(Recusa recusa);
// The text of the system's installer ending with `status`, as the installer and the program
// both report it.
std::string texto_da_falha_do_sistema(int status);

// The person who asked for the installation.
struct Usuario {
    uid_t uid;
    gid_t gid;  // their primary group
};

struct PedidoInstalacao {
    std::filesystem::path pacote;        // the user's package file (its signature beside it)
    std::string versao;                  // the version the person was asked to install
    // Whose rights the package and its signature are opened with: a child process that holds
    // only these ids (no supplementary group) opens them and hands them over, so a file the
    // person could not open is refused exactly as a missing one. None: this process's own.
    std::optional<Usuario> usuario;
    std::filesystem::path chave;         // the installed minisign public-key file
    // Created 0700 when missing; one fresh folder inside per call, locked while the call runs.
    // Folders of the copies' name that no running call holds are what earlier runs left: each
    // call removes them first.
    std::filesystem::path pasta_privada;
    std::string versao_instalada;        // the installed program's version
    // Whether the run must stop (a signal came): asked while copying and before each step
    // after it; the copy is then removed and nothing is installed. May be empty.
    std::function<bool()> interrompido;
    // Reads the control fields ("Campo: valor" lines) of the package file; none on failure.
    std::function<std::optional<std::string>(const std::filesystem::path&)> ler_campos;
    // Installs the package file; its exit status.
    std::function<int(const std::filesystem::path&)> instalar;
};

struct ResultadoInstalacao {
    Recusa recusa = Recusa::nenhuma;
    std::string mensagem;  // one line, for the installer's output; never a key
};

ResultadoInstalacao instalar_verificado(const PedidoInstalacao& pedido);

// The value of `nome` in dpkg-deb's "Campo: valor" lines.
std::optional<std::string> campo_de_controle(std::string_view texto, std::string_view nome);

// Whether dpkg-deb's Package, Architecture and Version lines name this program's package at
// `versao`: the update offered, and nothing else.
bool pacote_oferecido(std::string_view campos, const Versao& versao);

}  // namespace korvane::atualizacao
