// What only a desktop has, as small interfaces ("ports"): the GTK program implements them,
// tests implement them in memory. The command layer reaches the desktop only through these.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::app {

// Events to the page ("estado-mudou", "ia-status", ...). The payload is JSON text.
// Thread-safe: may be called from any thread.
class Eventos {
public:
    virtual ~Eventos() = default;
    virtual void emitir(std::string_view evento, std::string payload_json) = 0;
};

// The one window "main". Called on the main thread.
class Janela {
public:
    virtual ~Janela() = default;
    virtual void mostrar() = 0;
    virtual void esconder() = 0;
};

// Clipboard text. Called on the main thread.
class AreaTransferencia {
public:
    virtual ~AreaTransferencia() = default;
    using AoLer = std::function<void(std::optional<std::string>)>;
    // Asks for the text the clipboard holds and returns without waiting for it: `pronto` gets
    // the text, or none (empty, not text, unavailable), once, on the main thread, at once or
    // later (another program may own the clipboard and answer slowly, or never: `pronto` is then
    // never called).
    virtual void ler(AoLer pronto) = 0;
    virtual std::expected<void, std::string> escrever(std::string_view texto) = 0;
};

// Opens an address in the default browser, or a local file with its default program.
// The error is a text the page can show. abrir_arquivo is called on a worker (the task that
// downloaded the file), so it must not touch the window.
class Abridor {
public:
    virtual ~Abridor() = default;
    virtual std::expected<void, std::string> abrir_endereco(std::string_view endereco) = 0;
    virtual std::expected<void, std::string> abrir_arquivo(const std::filesystem::path& caminho) = 0;
};

// One text secret per entry name, under the service name "com.korvaneapp.desktop".
// Never a plain file: an implementation that cannot reach a secure store fails.
class Cofre {
public:
    virtual ~Cofre() = default;
    enum class Falha { abrir, gravar };
    struct Erro {
        Falha falha;
        std::string descricao;  // the store's own description
    };
    // The stored text; none when the entry does not exist. An error when the store could
    // not be opened or read.
    virtual std::expected<std::optional<std::string>, Erro> ler(std::string_view entrada) = 0;
    virtual std::expected<void, Erro> gravar(std::string_view entrada, std::string_view valor) = 0;
    // Deleting an entry that does not exist succeeds.
    virtual std::expected<void, Erro> apagar(std::string_view entrada) = 0;
};

// Folders of the application. Called on workers.
class Caminhos {
public:
    virtual ~Caminhos() = default;
    virtual std::expected<std::filesystem::path, std::string> pasta_cache() = 0;
    // The folder of the user's session that every instance of the program shares, private to
    // the user (its lock files).
    virtual std::expected<std::filesystem::path, std::string> pasta_execucao() = 0;
};

// Runs work on the main thread (the GTK loop); thread-safe. Called on the main thread itself,
// it runs the work before it returns; from any other thread the work is queued, and dropped
// unrun (destroyed) when the loop has ended.
class LacoPrincipal {
public:
    virtual ~LacoPrincipal() = default;
    virtual void no_thread_principal(std::function<void()> trabalho) = 0;
};

// ---- updates: installing a verified package and starting again ------------------------
// Called on a worker; implementations run programs from an argument list, never a shell.
class Instalador {
public:
    virtual ~Instalador() = default;
    struct Saida {
        int status = 0;      // the exit status
        std::string texto;   // standard output
    };
    // Runs `programa` with `argumentos` and waits at most `limite`. None when it could not be
    // started or ran out of time (it is then ended).
    virtual std::optional<Saida> executar(const std::string& programa, const std::vector<std::string>& argumentos,
                                          std::chrono::milliseconds limite) = 0;
    // Whether an executable file exists at this absolute path.
    virtual bool existe(const std::string& caminho) = 0;
    // Lets go of the single-instance name, starts the program again with the arguments of this
    // run, and ends this one with status 0. Returns at once; the end comes from the main loop.
    virtual void reiniciar() = 0;
};
// ---- end of updates

struct Portas {
    Eventos& eventos;
    Janela& janela;
    AreaTransferencia& area_transferencia;
    Abridor& abridor;
    Cofre& cofre;
    Caminhos& caminhos;
    LacoPrincipal& laco;
};

}  // namespace korvane::app
