// korvane-harness: the real command layer with in-memory desktop ports, driven by JSON lines.
//
//   korvane-harness --servico ORIGEM [--cofre NOME=VALOR]... [--restaurar] [--toggle]
//                   [--cache PASTA] [--espera-entrada MS] [--cabeca-entrada MS] [--modelo ORIGEM]
//
// --espera-entrada and --cabeca-entrada shorten the browser sign-in's limits (the wait for the
// browser's return, 300 s, and the time a connection to its listener has to send its request
// head, 5 s). The {"aberto": ...} line of a sign-in lets a test play the browser.
// --modelo (tests only) gives the command layer an engine whose chat client talks to the
// stand-in model server at ORIGEM (tests/modelo_duplo); the engine is started before the first
// line is read, so the AI status is "pronta" and typed requests reach that server.
//
// Standard input, one JSON object per line:
//   {"comando": NOME, "args": {...}}                     a command of the page
//   {"comando": "enviar_pdf_nota", "bytes_base64": B, "headers": {...}}
//   {"area_de_transferencia": TEXTO}                     what the clipboard holds from now on
//   {"cofre": null}                                      asks for the credential store's entries
//   {"aguardar": null}                                   waits until every command sent before
//                                                        it has answered, then goes on
// A command line may carry "id" (any JSON value): its answer line repeats it byte for byte as
// it was written, so a caller with several calls open can tell the answers apart. A line holds
// one of "comando", "area_de_transferencia", "cofre" and "aguardar"; a line with two of them
// is refused whole.
//
// Standard output, one JSON object per line, in the order things happen:
//   {"ok": VALOR} or {"erro": TEXTO}                     the answer of a command
//   {"evento": NOME, "dados": VALOR}                     an event to the page
//   {"aberto": ENDERECO}                                 an address or file given to the opener
//   {"copiado": TEXTO}                                   text copied to the clipboard
//   {"janela": "mostrar"} or {"janela": "esconder"}
//   {"cofre": {NOME: VALOR, ...}}
// Commands run concurrently, as the page's calls do; --restaurar runs the start-up restore to its
// end before the first line is read. A line that cannot be read (not one JSON object, a NUL
// byte anywhere) gets {"erro": ...}, a fixed text that quotes nothing of the line, and the
// harness goes on. At the end of input it waits for every command in flight, then exits with
// status 0. SIGTERM, SIGINT or SIGHUP while it reads its input end it at once the same way the
// program's "Sair" does: the command layer's tasks are stopped and joined (a sign-in's listener
// closes), the temporary cache folder goes, and the status is 0.
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <korvane/app/camada/aplicacao.hpp>
#include <korvane/app/cofre_memoria.hpp>
#include <korvane/app/portas.hpp>
#include <korvane/modelo/motor.hpp>
#include <korvane/registros/json.hpp>

namespace {

using korvane::Json;
namespace app = korvane::app;

// Every output line goes through here, whole and flushed, whatever thread writes it.
class Saida {
public:
    void linha(std::string texto) {
        std::lock_guard trava(mutex_);
        texto.push_back('\n');
        std::fwrite(texto.data(), 1, texto.size(), stdout);
        std::fflush(stdout);
    }
    // {"chave": valor}, the value being JSON text already.
    void membro(std::string_view chave, std::string_view valor_json) {
        std::string s = "{";
        korvane::escrever_texto_json(s, chave);
        s.push_back(':');
        s.append(valor_json);
        s.push_back('}');
        linha(std::move(s));
    }
    void texto(std::string_view chave, std::string_view valor) {
        std::string v;
        korvane::escrever_texto_json(v, valor);
        membro(chave, v);
    }

private:
    std::mutex mutex_;
};

// The harness's main thread runs this queue, as the GTK loop would.
class Laco final : public app::LacoPrincipal {
public:
    void no_thread_principal(std::function<void()> trabalho) override {
        {
            std::lock_guard trava(mutex_);
            fila_.push_back(std::move(trabalho));
        }
        cv_.notify_one();
    }
    void parar() {
        no_thread_principal(nullptr);
    }
    // Runs posted work until parar().
    void rodar() {
        for (;;) {
            std::function<void()> trabalho;
            {
                std::unique_lock trava(mutex_);
                cv_.wait(trava, [&] { return !fila_.empty(); });
                trabalho = std::move(fila_.front());
                fila_.pop_front();
            }
            if (!trabalho) return;
            trabalho();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> fila_;
};

class Eventos final : public app::Eventos {
public:
    explicit Eventos(Saida& saida) : saida_(saida) {}
    void emitir(std::string_view evento, std::string payload_json) override {
        std::string s = "{\"evento\":";
        korvane::escrever_texto_json(s, evento);
        s += ",\"dados\":";
        s += payload_json.empty() ? "null" : payload_json;
        s.push_back('}');
        saida_.linha(std::move(s));
    }

private:
    Saida& saida_;
};

class Janela final : public app::Janela {
public:
    explicit Janela(Saida& saida) : saida_(saida) {}
    void mostrar() override { saida_.texto("janela", "mostrar"); }
    void esconder() override { saida_.texto("janela", "esconder"); }

private:
    Saida& saida_;
};

class AreaTransferencia final : public app::AreaTransferencia {
public:
    explicit AreaTransferencia(Saida& saida) : saida_(saida) {}
    void ler(AoLer pronto) override {
        std::optional<std::string> texto;
        {
            std::lock_guard trava(mutex_);
            texto = texto_;
        }
        pronto(std::move(texto));
    }
    std::expected<void, std::string> escrever(std::string_view texto) override {
        {
            std::lock_guard trava(mutex_);
            texto_ = std::string(texto);
        }
        saida_.texto("copiado", texto);
        return {};
    }
    void definir(std::optional<std::string> texto) {
        std::lock_guard trava(mutex_);
        texto_ = std::move(texto);
    }

private:
    Saida& saida_;
    std::mutex mutex_;
    std::optional<std::string> texto_;
};

class Abridor final : public app::Abridor {
public:
    explicit Abridor(Saida& saida) : saida_(saida) {}
    std::expected<void, std::string> abrir_endereco(std::string_view endereco) override {
        saida_.texto("aberto", endereco);
        return {};
    }
    std::expected<void, std::string> abrir_arquivo(const std::filesystem::path& caminho) override {
        saida_.texto("aberto", caminho.string());
        return {};
    }

private:
    Saida& saida_;
};

class Caminhos final : public app::Caminhos {
public:
    explicit Caminhos(std::filesystem::path cache) : cache_(std::move(cache)) {}
    std::expected<std::filesystem::path, std::string> pasta_cache() override { return cache_; }
    // Harnesses given one cache folder share their lock files too, as one user's programs do.
    std::expected<std::filesystem::path, std::string> pasta_execucao() override { return cache_; }

private:
    std::filesystem::path cache_;
};

struct Opcoes {
    std::string servico;
    std::vector<std::pair<std::string, std::string>> cofre;
    bool restaurar = false;
    bool alternar = false;
    std::optional<std::filesystem::path> cache;
    std::optional<std::chrono::milliseconds> espera_entrada;
    std::optional<std::chrono::milliseconds> cabeca_entrada;
    std::optional<std::string> modelo;
};

constexpr const char* USO =
    "uso: korvane-harness --servico ORIGEM [--cofre NOME=VALOR]... [--restaurar] [--toggle] [--cache PASTA]\n"
    "                     [--espera-entrada MS] [--cabeca-entrada MS] [--modelo ORIGEM]\n";

std::optional<Opcoes> ler_opcoes(int argc, char** argv) {
    Opcoes o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto valor = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--servico") {
            auto v = valor();
            if (!v) return std::nullopt;
            o.servico = *v;
        } else if (arg == "--cofre") {
            auto v = valor();
            if (!v) return std::nullopt;
            const auto igual = v->find('=');
            if (igual == std::string::npos || igual == 0) return std::nullopt;
            o.cofre.emplace_back(v->substr(0, igual), v->substr(igual + 1));
        } else if (arg == "--restaurar") {
            o.restaurar = true;
        } else if (arg == "--toggle") {
            o.alternar = true;
        } else if (arg == "--espera-entrada" || arg == "--cabeca-entrada") {
            auto v = valor();
            if (!v || v->empty() || v->size() > 9 || v->find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            (arg == "--espera-entrada" ? o.espera_entrada : o.cabeca_entrada) = std::chrono::milliseconds(std::stoll(*v));
        } else if (arg == "--modelo") {
            auto v = valor();
            if (!v) return std::nullopt;
            o.modelo = *v;
        } else if (arg == "--cache") {
            auto v = valor();
            if (!v) return std::nullopt;
            o.cache = *v;
        } else {
            return std::nullopt;
        }
    }
    if (o.servico.empty()) return std::nullopt;
    return o;
}

// End of the JSON string that starts at `i` (on its opening quotation mark), just past the
// closing one.
std::size_t fim_do_texto(std::string_view s, std::size_t i) {
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\') ++i;
        else if (s[i] == '"') return i + 1;
    }
    return s.size();
}

// End of the JSON value that starts at `i`.
std::size_t fim_do_valor(std::string_view s, std::size_t i) {
    if (s[i] == '"') return fim_do_texto(s, i);
    int nivel = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            i = fim_do_texto(s, i) - 1;
        } else if (c == '{' || c == '[') {
            ++nivel;
        } else if (c == '}' || c == ']') {
            if (nivel == 0) return i;
            if (--nivel == 0) return i + 1;
        } else if (nivel == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            return i;
        }
    }
    return s.size();
}

// The text of the value of the member `nome` of the object written in `linha`, as written
// (the last one when the name repeats). `linha` must already have been read as one JSON object.
std::optional<std::string_view> membro_como_escrito(std::string_view linha, std::string_view nome) {
    constexpr std::string_view BRANCO = " \t\r\n";
    std::optional<std::string_view> achado;
    std::size_t i = linha.find('{') + 1;
    for (;;) {
        i = linha.find_first_not_of(BRANCO, i);
        if (i == std::string_view::npos || linha[i] != '"') return achado;
        const std::size_t fim_nome = fim_do_texto(linha, i);
        const std::string_view escrito = linha.substr(i, fim_nome - i);
        // A name written with escapes is compared as read.
        const bool igual = escrito.find('\\') == std::string_view::npos
                               ? escrito.substr(1, escrito.size() - 2) == nome
                               : korvane::analisar_json(escrito).value_or(Json()) == Json(nome);
        i = linha.find_first_not_of(BRANCO, linha.find(':', fim_nome) + 1);
        const std::size_t fim = fim_do_valor(linha, i);
        if (igual) achado = linha.substr(i, fim - i);
        i = linha.find_first_not_of(BRANCO, fim);
        if (i == std::string_view::npos || linha[i] != ',') return achado;
        ++i;
    }
}

std::optional<std::string> decodificar_base64(const std::string& texto) {
    std::string bytes(texto.size() / 4 * 3 + 3, '\0');
    std::size_t tamanho = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), texto.data(), texto.size(),
                          " \n\r\t", &tamanho, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    bytes.resize(tamanho);
    return bytes;
}

// Lines of standard input, read with poll() beside a signalfd: a quit signal ends the reading
// as the end of input does, and says so.
class LeitorLinhas {
public:
    explicit LeitorLinhas(int sinais) : sinais_(sinais) {}

    // The next line without its newline; none at the end of input or on a quit signal. The
    // last line needs no newline.
    std::optional<std::string> proxima() {
        for (;;) {
            if (const auto fim = buffer_.find('\n'); fim != std::string::npos) {
                std::string linha = buffer_.substr(0, fim);
                buffer_.erase(0, fim + 1);
                return linha;
            }
            if (fim_) {
                if (buffer_.empty()) return std::nullopt;
                return std::exchange(buffer_, std::string());
            }
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {sinais_, POLLIN, 0}};
            if (poll(fds, sinais_ >= 0 ? 2 : 1, -1) < 0) {
                if (errno == EINTR) continue;
                fim_ = true;
                continue;
            }
            if (sinais_ >= 0 && (fds[1].revents & POLLIN)) {
                signalfd_siginfo info{};
                (void)!read(sinais_, &info, sizeof info);
                sinal_ = true;
                return std::nullopt;
            }
            if (fds[0].revents == 0) continue;
            char bloco[1 << 16];
            const ssize_t n = read(STDIN_FILENO, bloco, sizeof bloco);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fim_ = true;
            else buffer_.append(bloco, static_cast<std::size_t>(n));
        }
    }
    bool sinal() const { return sinal_; }

private:
    int sinais_;
    std::string buffer_;
    bool fim_ = false;
    bool sinal_ = false;
};

// The stand-in engine: no process, only a chat client for the server at `origem`.
korvane::IniciarMotorIa motor_de_teste(const std::optional<std::string>& origem) {
    if (!origem) return {};
    return [origem = *origem](std::stop_token) -> std::expected<korvane::MotorIa, korvane::ErroIa> {
        return korvane::MotorIa{korvane::criar_cliente_ia(origem, std::nullopt)};
    };
}

class Harness {
public:
    Harness(const Opcoes& opcoes, const std::filesystem::path& cache)
        : eventos_(saida_), janela_(saida_), area_(saida_), abridor_(saida_), caminhos_(cache),
          app_(app::Portas{eventos_, janela_, area_, abridor_, cofre_, caminhos_, laco_}, opcoes.servico,
               motor_de_teste(opcoes.modelo)) {
        for (const auto& [nome, valor] : opcoes.cofre) cofre_.definir(nome, valor);
        if (opcoes.espera_entrada || opcoes.cabeca_entrada)
            app_.definir_limites_entrada(opcoes.espera_entrada.value_or(std::chrono::seconds(300)),
                                         opcoes.cabeca_entrada.value_or(std::chrono::seconds(5)));
    }

    // Reads and answers lines until the end of input or a quit signal on `sinais`.
    void rodar(const Opcoes& opcoes, int sinais) {
        std::jthread leitor([this, &opcoes, sinais] {
            if (opcoes.modelo) {
                app_.iniciar_ia();
                app_.aguardar_tarefas();
            }
            if (opcoes.restaurar) {
                laco_.no_thread_principal([this, alternar = opcoes.alternar] { app_.restaurar_sessao(alternar); });
                sincronizar();
            }
            LeitorLinhas entrada(sinais);
            while (auto lida = entrada.proxima()) {
                std::string linha = std::move(*lida);
                if (linha.find_first_not_of(" \t\r") == std::string::npos) continue;
                auto valor = korvane::analisar_json(linha);
                if (valor && valor->is_object() && valor->contains("aguardar") && quantas_ordens(*valor) == 1) {
                    sincronizar();
                    continue;
                }
                laco_.no_thread_principal(
                    [this, linha = std::move(linha), valor = std::move(valor)] { tratar(linha, valor); });
            }
            // A quit signal does not wait for the commands in flight: they are stopped when the
            // command layer goes.
            if (!entrada.sinal()) sincronizar();
            laco_.parar();
        });
        laco_.rodar();
    }

private:
    // Waits, off the main thread, until every line queued so far was dispatched and every
    // command and background task in flight has ended. The main loop keeps running meanwhile.
    void sincronizar() {
        std::promise<void> despachado;
        auto pronto = despachado.get_future();
        laco_.no_thread_principal([&despachado] { despachado.set_value(); });
        pronto.wait();
        app_.aguardar_tarefas();
    }

    // The members of which a line holds one: what the line asks for.
    static constexpr std::string_view ORDENS[] = {"comando", "area_de_transferencia", "cofre", "aguardar"};

    static std::size_t quantas_ordens(const Json& v) {
        std::size_t n = 0;
        for (const auto ordem : ORDENS) n += v.contains(ordem) ? 1 : 0;
        return n;
    }

    void erro_de_linha(const std::string& texto, std::optional<std::string_view> id = std::nullopt) {
        std::string s = "{";
        if (id) {
            s += "\"id\":";
            s += *id;
            s += ",";
        }
        s += "\"erro\":";
        korvane::escrever_texto_json(s, texto);
        s.push_back('}');
        saida_.linha(std::move(s));
    }

    // One line, read already into `valor`.
    void tratar(const std::string& linha, const std::expected<Json, std::string>& valor) {
        if (!valor) return erro_de_linha("linha inválida: " + valor.error());
        if (!valor->is_object()) return erro_de_linha("linha inválida: esperava um objeto JSON");
        const Json& v = *valor;
        const auto id = v.contains("id") ? membro_como_escrito(linha, "id") : std::nullopt;
        if (quantas_ordens(v) > 1)
            return erro_de_linha("linha inválida: uma linha leva só um de \"comando\", \"area_de_transferencia\", "
                                 "\"cofre\" e \"aguardar\"",
                                 id);

        if (auto it = v.find("area_de_transferencia"); it != v.end()) {
            if (it->is_null()) area_.definir(std::nullopt);
            else if (it->is_string()) area_.definir(it->get<std::string>());
            else erro_de_linha("linha inválida: area_de_transferencia deve ser texto ou null");
            return;
        }
        if (v.contains("cofre")) {
            Json entradas = Json::object();
            for (const auto& [nome, valor_cofre] : cofre_.entradas()) entradas[nome] = valor_cofre;
            saida_.membro("cofre", korvane::escrever_valor_json(entradas));
            return;
        }

        auto it = v.find("comando");
        if (it == v.end() || !it->is_string()) return erro_de_linha("linha inválida: falta \"comando\"", id);

        app::Invocacao invocacao;
        invocacao.comando = it->get<std::string>();
        if (auto args = v.find("args"); args != v.end() && !args->is_null()) invocacao.argumentos = *args;
        if (auto b64 = v.find("bytes_base64"); b64 != v.end()) {
            if (!b64->is_string()) return erro_de_linha("linha inválida: bytes_base64 deve ser texto", id);
            auto bytes = decodificar_base64(b64->get<std::string>());
            if (!bytes) return erro_de_linha("linha inválida: bytes_base64 não é base64", id);
            invocacao.corpo = std::move(*bytes);
        }
        if (auto h = v.find("headers"); h != v.end() && h->is_object()) {
            for (const auto& [nome, valor_h] : h->items()) {
                if (!valor_h.is_string()) continue;
                std::string minusculo = nome;
                for (auto& c : minusculo) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                invocacao.cabecalhos[minusculo] = valor_h.get<std::string>();
            }
        }

        auto responder = [this, id = id ? std::optional<std::string>(*id) : std::nullopt](app::Resultado r) {
            std::string s = "{";
            if (id) s += "\"id\":" + *id + ",";
            if (r) {
                s += "\"ok\":" + *r;
            } else {
                s += "\"erro\":";
                korvane::escrever_texto_json(s, r.error());
            }
            s.push_back('}');
            saida_.linha(std::move(s));
        };
        if (!app_.despachar_comando(std::move(invocacao), responder))
            responder(std::unexpected(app::texto_comando_desconhecido()));
    }

    Saida saida_;
    Laco laco_;
    Eventos eventos_;
    Janela janela_;
    AreaTransferencia area_;
    Abridor abridor_;
    app::CofreMemoria cofre_;
    Caminhos caminhos_;
    app::Aplicacao app_;
};

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return 1;
    // The quit signals are taken from a signalfd by the reader: blocked here, before any thread
    // starts, so every thread inherits the mask and none is interrupted by them.
    sigset_t quit;
    sigemptyset(&quit);
    for (int sinal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&quit, sinal);
    int sinais = -1;
    if (pthread_sigmask(SIG_BLOCK, &quit, nullptr) == 0) sinais = signalfd(-1, &quit, SFD_CLOEXEC);
    auto opcoes = ler_opcoes(argc, argv);
    if (!opcoes) {
        std::fputs(USO, stderr);
        return 2;
    }
    std::filesystem::path cache;
    std::optional<std::filesystem::path> temporaria;
    if (opcoes->cache) {
        cache = *opcoes->cache;
    } else {
        std::string modelo = (std::filesystem::temp_directory_path() / "korvane-harness-XXXXXX").string();
        if (!mkdtemp(modelo.data())) {
            std::perror("korvane-harness: mkdtemp");
            return 1;
        }
        cache = modelo;
        temporaria = cache;
    }
    {
        Harness harness(*opcoes, cache);
        harness.rodar(*opcoes, sinais);
    }
    if (sinais >= 0) close(sinais);
    if (temporaria) {
        std::error_code ec;
        std::filesystem::remove_all(*temporaria, ec);
    }
    return 0;
}
