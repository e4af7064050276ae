// The desktop ports kept in memory, one of each, for every test that drives the command layer:
// events are recorded, the window counts its shows and hides, the clipboard holds a text,
// records the thread of each read and can hold its answers back, the opener records what it
// opened, the cache folder is a path of the test's choosing; the clipboard, the opener and the
// cache folder can be told to fail. Main-loop work runs at once on the thread that posts it, or
// waits for the test to run it. What a command's worker and the test may touch at the same time
// (events, the window's counts, the opener, the clipboard's reads) is thread-safe.
// PortasMemoria holds one of each with the in-memory credential store, wired as the command
// layer takes them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <korvane/app/cofre_memoria.hpp>
#include <korvane/app/portas.hpp>

namespace korvane::teste {

class EventosTeste final : public app::Eventos {
public:
    void emitir(std::string_view evento, std::string payload) override {
        std::lock_guard t(m_);
        lista_.emplace_back(evento, std::move(payload));
    }
    // Every event so far, name and payload, in order.
    std::vector<std::pair<std::string, std::string>> lista() const {
        std::lock_guard t(m_);
        return lista_;
    }
    // Their names only.
    std::vector<std::string> nomes() const {
        std::lock_guard t(m_);
        std::vector<std::string> saida;
        for (const auto& [nome, payload] : lista_) saida.push_back(nome);
        return saida;
    }

private:
    mutable std::mutex m_;
    std::vector<std::pair<std::string, std::string>> lista_;
};

class JanelaTeste final : public app::Janela {
public:
    void mostrar() override { ++mostradas; }
    void esconder() override { ++escondidas; }
    std::atomic<int> mostradas{0};
    std::atomic<int> escondidas{0};
};

// Reading records the thread it ran on and gives `texto` at once; with `segurar` set, the
// answer waits instead until the test gives it (responder_leituras, with the text of that
// moment) or drops it unanswered (largar_leituras), as a clipboard owner that answers late or
// never would. Writing stores the text, or fails with `falha`.
class AreaTeste final : public app::AreaTransferencia {
public:
    void ler(AoLer pronto) override {
        {
            std::lock_guard t(m_);
            threads_.push_back(std::this_thread::get_id());
            if (segurar) {
                seguradas_.push_back(std::move(pronto));
                return;
            }
        }
        pronto(texto);
    }
    // The thread of every read so far, in order.
    std::vector<std::thread::id> threads_das_leituras() const {
        std::lock_guard t(m_);
        return threads_;
    }
    std::size_t leituras() const {
        std::lock_guard t(m_);
        return threads_.size();
    }
    // Answers the reads held so far; how many.
    std::size_t responder_leituras() {
        std::vector<AoLer> vez;
        {
            std::lock_guard t(m_);
            vez.swap(seguradas_);
        }
        for (auto& pronto : vez) pronto(texto);
        return vez.size();
    }
    void largar_leituras() {
        std::vector<AoLer> largadas;
        std::lock_guard t(m_);
        largadas.swap(seguradas_);
    }
    std::expected<void, std::string> escrever(std::string_view t) override {
        if (falha) return std::unexpected(*falha);
        texto = std::string(t);
        return {};
    }
    std::optional<std::string> texto;
    std::optional<std::string> falha;
    std::atomic<bool> segurar{false};

private:
    mutable std::mutex m_;
    std::vector<std::thread::id> threads_;
    std::vector<AoLer> seguradas_;
};

// An address opened is recorded unless `falha` is set; a file is recorded, then fails with
// `falha_arquivo` when that is set.
class AbridorTeste final : public app::Abridor {
public:
    // Called from the command's thread and, for a sign-in's browser, from a worker: a test that
    // dispatches every command at once opens from both.
    std::expected<void, std::string> abrir_endereco(std::string_view e) override {
        const std::lock_guard trava(trava_);
        if (falha) return std::unexpected(*falha);
        enderecos.emplace_back(e);
        return {};
    }
    std::expected<void, std::string> abrir_arquivo(const std::filesystem::path& caminho) override {
        const std::lock_guard trava(trava_);
        arquivos_.push_back(caminho);
        if (falha_arquivo) return std::unexpected(*falha_arquivo);
        return {};
    }
    // The files opened so far.
    std::vector<std::filesystem::path> abertos() const {
        const std::lock_guard trava(trava_);
        return arquivos_;
    }
    std::vector<std::string> enderecos;
    std::optional<std::string> falha;
    std::optional<std::string> falha_arquivo;

private:
    mutable std::mutex trava_;
    std::vector<std::filesystem::path> arquivos_;
};

// The cache folder is `pasta` (the system's temporary folder unless the test sets another), or
// the failure `falha`. The session folder is a new one of its own, so that tests running at
// once never share a lock; ports that share this object share it, as one user's programs do.
class CaminhosTeste final : public app::Caminhos {
public:
    CaminhosTeste() {
        std::string modelo = (std::filesystem::temp_directory_path() / "korvane-execucao-XXXXXX").string();
        if (::mkdtemp(modelo.data())) execucao = modelo;
    }
    ~CaminhosTeste() override {
        std::error_code erro;
        if (!execucao.empty()) std::filesystem::remove_all(execucao, erro);
    }
    CaminhosTeste(const CaminhosTeste&) = delete;
    CaminhosTeste& operator=(const CaminhosTeste&) = delete;
    std::expected<std::filesystem::path, std::string> pasta_cache() override {
        if (falha) return std::unexpected(*falha);
        return pasta;
    }
    std::expected<std::filesystem::path, std::string> pasta_execucao() override {
        if (execucao.empty()) return std::unexpected(std::string("sem pasta de execução"));
        return execucao;
    }
    std::filesystem::path pasta = std::filesystem::temp_directory_path();
    std::optional<std::string> falha;
    std::filesystem::path execucao;
};

// Runs the work at once, on whatever thread posts it. With `adiar` set, the work waits instead
// until the test, playing the main loop, runs it (rodar_pendentes) or lets it go unrun
// (largar_pendentes, as a closing loop does); what still waits goes unrun with the port.
class LacoTeste final : public app::LacoPrincipal {
public:
    void no_thread_principal(std::function<void()> trabalho) override {
        {
            std::lock_guard t(m_);
            if (adiar) {
                fila_.push_back(std::move(trabalho));
                chegou_.notify_all();
                return;
            }
        }
        trabalho();
    }
    // Whether some work waits, after at most `limite`.
    bool esperar_pendente(std::chrono::milliseconds limite) {
        std::unique_lock t(m_);
        return chegou_.wait_for(t, limite, [&] { return !fila_.empty(); });
    }
    // Runs what waits, in order, on the calling thread; how many ran.
    std::size_t rodar_pendentes() {
        std::vector<std::function<void()>> vez;
        {
            std::lock_guard t(m_);
            vez.swap(fila_);
        }
        for (auto& trabalho : vez) trabalho();
        return vez.size();
    }
    void largar_pendentes() {
        std::vector<std::function<void()>> largados;
        std::lock_guard t(m_);
        largados.swap(fila_);
    }
    std::atomic<bool> adiar{false};

private:
    std::mutex m_;
    std::condition_variable chegou_;
    std::vector<std::function<void()>> fila_;
};

// A fixture takes this as a base: the ports are then made before, and outlive, every member of
// its own (the Aplicacao that uses them included).
struct PortasMemoria {
    EventosTeste eventos;
    JanelaTeste janela;
    AreaTeste area;
    AbridorTeste abridor;
    app::CofreMemoria cofre;
    CaminhosTeste caminhos;
    LacoTeste laco;
    app::Portas portas{eventos, janela, area, abridor, cofre, caminhos, laco};
};

}  // namespace korvane::teste
