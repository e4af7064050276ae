// The updater: asks the update server's manifest whether a newer version exists, and downloads
// the offered package to a private temporary file while it counts the bytes, then checks its
// minisign signature. Every call blocks the calling thread (run it on a worker), keeps nothing
// between calls and shares nothing with other calls. Errors are English texts without prefix;
// they never hold a key or the package's path.
//
// Every transfer is HTTPS only, redirects included (at most ten), with the system's certificate
// store and host-name check; connecting and a stalled transfer have time limits, a transfer
// has a lowest speed, and the manifest and the package each have a size and a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <stop_token>
#include <utility>

#include "korvane/atualizacao/manifesto.hpp"

namespace korvane::atualizacao {

// Largest manifest read; a longer answer fails like a broken transfer.
inline constexpr std::uint64_t TAMANHO_MAXIMO_MANIFESTO = 1 << 20;
// Largest package downloaded (the program's package is a few megabytes).
inline constexpr std::uint64_t TAMANHO_MAXIMO_PACOTE = 256ull << 20;
// A server that trickles must not hold a check or a download for long: a transfer slower than
// VELOCIDADE_MINIMA bytes a second for PERIODO_VELOCIDADE fails, and whatever its speed the
// manifest must arrive within LIMITE_MANIFESTO and the package within LIMITE_PACOTE (a package
// of a few megabytes needs about 10 KiB/s for that).
inline constexpr std::uint64_t VELOCIDADE_MINIMA = 1024;
inline constexpr std::chrono::seconds PERIODO_VELOCIDADE{30};
inline constexpr std::chrono::seconds LIMITE_MANIFESTO{60};
inline constexpr std::chrono::minutes LIMITE_PACOTE{10};

struct Configuracao {
    std::string endereco;        // the manifest's HTTPS address
    std::string chave_publica;   // Base64 of the minisign public-key file; empty: no self-update
    std::optional<std::string> tipo_instalador;  // recorded at packaging ("deb"); none from source
    std::string versao_atual;    // the running version
    // Certificate file to trust instead of the system's store. Only test builds set it, from a
    // build setting; the program has no way to change it at run time.
    std::string autoridades{};
    std::chrono::milliseconds limite_conexao{15'000};
    std::chrono::seconds limite_parado{30};  // a transfer without a byte for this long fails
    std::uint64_t velocidade_minima = VELOCIDADE_MINIMA;  // bytes a second; 0: no lowest speed
    std::chrono::seconds periodo_velocidade = PERIODO_VELOCIDADE;
    std::chrono::milliseconds limite_manifesto = LIMITE_MANIFESTO;  // connecting to the last byte
    std::chrono::milliseconds limite_pacote = LIMITE_PACOTE;
    std::uint64_t tamanho_maximo_pacote = TAMANHO_MAXIMO_PACOTE;

    // Whether this copy can update itself: an installer kind and a public key.
    bool pode() const { return tipo_instalador && !tipo_instalador->empty() && !chave_publica.empty(); }
};

struct Atualizacao {
    Versao versao;
    std::optional<std::string> notas;
    std::optional<std::string> data;
    EntradaPlataforma entrada;
};

// The manifest check. None: nothing ranks above the running version (or the server answered 204).
std::expected<std::optional<Atualizacao>, std::string> procurar(const Configuracao& config);

// A downloaded package in a private folder (mode 0700) of its own; both go with the object.
class PacoteBaixado {
public:
    PacoteBaixado(std::filesystem::path pasta, std::filesystem::path arquivo)
        : pasta_(std::move(pasta)), arquivo_(std::move(arquivo)) {}
    PacoteBaixado(PacoteBaixado&& o) noexcept : pasta_(std::move(o.pasta_)), arquivo_(std::move(o.arquivo_)) {
        o.pasta_.clear();
    }
    PacoteBaixado& operator=(PacoteBaixado&& o) noexcept {
        std::swap(pasta_, o.pasta_);
        std::swap(arquivo_, o.arquivo_);
        return *this;
    }
    PacoteBaixado(const PacoteBaixado&) = delete;
    ~PacoteBaixado();
    const std::filesystem::path& arquivo() const { return arquivo_; }

private:
    std::filesystem::path pasta_;
    std::filesystem::path arquivo_;
};

// Called once per chunk of the body, before the chunk is written: its length, and the announced
// size ("Content-Length") or none.
using Progresso = std::function<void(std::uint64_t pedaco, std::optional<std::uint64_t> total)>;

// Downloads the update's package into a new private folder under `pasta_temporaria`, then
// checks it against the update's signature and the configured key, and that the signed
// comment names the offered version. On any failure nothing is left on disk.
std::expected<PacoteBaixado, std::string> baixar(const Configuracao& config, const Atualizacao& atualizacao,
                                                 const Progresso& progresso,
                                                 const std::filesystem::path& pasta_temporaria,
                                                 std::stop_token parada = {});

}  // namespace korvane::atualizacao
