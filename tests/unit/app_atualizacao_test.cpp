// The update commands and the periodic check through the command layer, against the HTTPS
// update double (also one that trickles), with a stand-in installer that records the programs it
// was asked to run; a check during an installation, and a quit during a download.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <korvane/app/camada/aplicacao.hpp>
#include <korvane/app/comandos/atualizacao.hpp>
#include <korvane/atualizacao/assinatura.hpp>

#include "atualizacao_duplo.hpp"
#include "portas_memoria.hpp"

namespace korvane::teste {
namespace {

using namespace std::chrono_literals;

// The system's programs, by the paths Debian installs them at: never looked up on PATH.
const std::string PKEXEC = "/usr/bin/pkexec";
const std::string DPKG_DEB = "/usr/bin/dpkg-deb";

// Records every program run with its arguments; answers dpkg-deb with `campos` and pkexec with
// `status_instalacao` (the statuses of pkexec itself or of the package's installer program);
// pkexec waits for `prompt` when one is set (a person at the password prompt).
class InstaladorFalso final : public app::Instalador {
public:
    std::optional<Saida> executar(const std::string& programa, const std::vector<std::string>& argumentos,
                                  std::chrono::milliseconds) override {
        if (programa == PKEXEC && prompt.valid()) {
            no_prompt = true;
            prompt.wait();
        }
        std::lock_guard t(m);
        std::vector<std::string> linha{programa};
        linha.insert(linha.end(), argumentos.begin(), argumentos.end());
        // The package file exists while the programs run, and the signature beside it when the
        // installer program runs.
        if (argumentos.size() > 1) {
            arquivo_existia.push_back(std::filesystem::exists(argumentos.at(1)));
            if (programa == PKEXEC)
                assinatura = std::filesystem::exists(argumentos.at(1) + ".minisig") ? ler(argumentos.at(1) + ".minisig") : "";
        }
        chamadas.push_back(std::move(linha));
        if (programa == DPKG_DEB) return Saida{0, campos};
        return Saida{status_instalacao, ""};
    }
    bool existe(const std::string& caminho) override { return caminho == app::PROGRAMA_INSTALADOR && tem_instalador; }
    void reiniciar() override { ++reinicios; }

    std::mutex m;
    std::vector<std::vector<std::string>> chamadas;
    std::vector<bool> arquivo_existia;
    std::string campos = "Package: korvane-pluma\nArchitecture: amd64\nVersion: 0.3.0\n";
    int status_instalacao = 0;
    bool tem_instalador = true;
    std::string assinatura;  // the signature file the installer program was given
    std::atomic<int> reinicios{0};
    std::shared_future<void> prompt;
    std::atomic<bool> no_prompt{false};
};

class AppAtualizacao : public ::testing::Test, protected PortasMemoria {
protected:
    AppAtualizacao() { aplicacao.configurar_atualizacoes(duplo.configuracao(chaves), &instalador); }

    app::Resultado chamar(std::string comando) {
        std::promise<app::Resultado> p;
        auto f = p.get_future();
        EXPECT_TRUE(aplicacao.despachar_comando({std::move(comando)}, [&p](app::Resultado r) { p.set_value(std::move(r)); }));
        return f.get();
    }

    // A manifest offering `versao` for Debian, and the package signed for it.
    void oferecer(std::string versao, std::string versao_assinada = "") {
        if (versao_assinada.empty()) versao_assinada = versao;
        const std::string sig = chaves.assinar(pacote, "version:" + versao_assinada);
        duplo.responder(std::string(CAMINHO_MANIFESTO), 200,
                        R"({"version":")" + versao + R"(","notes":"Notas","platforms":{"linux-x86_64-deb":{"url":")" +
                            duplo.endereco("/p.deb") + R"(","signature":")" + sig + R"("}}})");
        duplo.responder("/p.deb", 200, pacote, "application/octet-stream");
    }

    // The payloads of the events named `nome` (the method hides the ports' own `eventos`).
    std::vector<std::string> eventos(std::string_view nome) {
        std::vector<std::string> saida;
        for (const auto& [n, p] : PortasMemoria::eventos.lista())
            if (n == nome) saida.push_back(p);
        return saida;
    }

    ParChaves chaves;
    DuploAtualizacao duplo;
    InstaladorFalso instalador;
    const std::string pacote = std::string(300, 'p');
    app::Aplicacao aplicacao{portas, "http://127.0.0.1:1"};
};

TEST_F(AppAtualizacao, VerificarResponde) {
    duplo.responder(std::string(CAMINHO_MANIFESTO), 204, "");
    EXPECT_EQ(chamar("atualizacao_verificar").value(), R"({"pode":true,"atual":"0.2.1","nova":null,"notas":null})");
    DuploAtualizacao outro;
    aplicacao.configurar_atualizacoes(outro.configuracao(chaves), &instalador);
    outro.responder(std::string(CAMINHO_MANIFESTO), 200, R"({"version":"v0.3.0","notes":"Notas","url":"https://h/p","signature":"s"})");
    EXPECT_EQ(chamar("atualizacao_verificar").value(), R"({"pode":true,"atual":"0.2.1","nova":"0.3.0","notas":"Notas"})");
    outro.responder(std::string(CAMINHO_MANIFESTO), 500, "");
}

TEST_F(AppAtualizacao, FalhasDaVerificacaoTemOPrefixo) {
    duplo.responder(std::string(CAMINHO_MANIFESTO), 404, "");
    EXPECT_EQ(chamar("atualizacao_verificar").error(),
              "Não deu para procurar atualização: Could not fetch a valid release JSON from the remote");
    EXPECT_EQ(chamar("atualizacao_instalar").error(),
              "Não deu para procurar atualização: Could not fetch a valid release JSON from the remote");
    EXPECT_TRUE(instalador.chamadas.empty());
}

TEST_F(AppAtualizacao, CopiaQueNaoSeAtualizaNaoPerguntaNada) {
    for (auto mudar : {+[](atualizacao::Configuracao& c) { c.tipo_instalador.reset(); },
                       +[](atualizacao::Configuracao& c) { c.chave_publica.clear(); }}) {
        auto c = duplo.configuracao(chaves);
        mudar(c);
        aplicacao.configurar_atualizacoes(c, &instalador);
        EXPECT_EQ(chamar("atualizacao_verificar").value(), R"({"pode":false,"atual":"0.2.1","nova":null,"notas":null})");
        EXPECT_EQ(chamar("atualizacao_instalar").error(), "this copy does not update itself");
    }
    EXPECT_TRUE(duplo.pedidos().empty());
    // A source build of this program records no installer kind.
    EXPECT_FALSE(app::configuracao_atualizacao("https://korvaneapp.com").pode());
    EXPECT_EQ(app::configuracao_atualizacao("https://korvaneapp.com:8443").endereco,
              "https://korvaneapp.com/downloads/korvane-pluma/atualizacao-linux.json");
}

TEST_F(AppAtualizacao, NadaMaisNovoParaInstalar) {
    oferecer("0.2.1");
    EXPECT_EQ(chamar("atualizacao_instalar").error(), "Você já tem a versão mais nova.");
    EXPECT_TRUE(eventos("atualizacao-progresso").empty());
    EXPECT_EQ(duplo.pedidos(), std::vector<std::string>{std::string(CAMINHO_MANIFESTO)});
}

TEST_F(AppAtualizacao, InstalaConfereEReinicia) {
    oferecer("0.3.0");
    EXPECT_EQ(chamar("atualizacao_instalar").value(), "null");
    const auto progresso = eventos("atualizacao-progresso");
    ASSERT_FALSE(progresso.empty());
    EXPECT_EQ(progresso.back(), "[300,300]");
    ASSERT_EQ(instalador.chamadas.size(), 2u);
    const auto& campos = instalador.chamadas[0];
    ASSERT_EQ(campos.size(), 6u);
    EXPECT_EQ(campos[0], DPKG_DEB);
    EXPECT_EQ(campos[1], "--field");
    EXPECT_EQ(std::vector<std::string>(campos.begin() + 3, campos.end()),
              (std::vector<std::string>{"Package", "Architecture", "Version"}));
    // pkexec runs the package's installer program on the same file, with the version it installs
    // and the manifest's signature beside the file as a minisign file.
    const auto& instalacao = instalador.chamadas[1];
    EXPECT_EQ(instalacao, (std::vector<std::string>{PKEXEC, std::string(app::PROGRAMA_INSTALADOR), campos[2], "0.3.0"}));
    EXPECT_TRUE(campos[2].starts_with('/'));
    EXPECT_EQ(instalador.arquivo_existia, (std::vector<bool>{true, true}));
    EXPECT_EQ(instalador.assinatura, *atualizacao::arquivo_minisign(chaves.assinar(pacote, "version:0.3.0")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(campos[2]).parent_path()));  // removed afterwards
    EXPECT_EQ(instalador.reinicios.load(), 1);

    // A copy without the installer program asks for nothing.
    instalador.tem_instalador = false;
    instalador.chamadas.clear();
    EXPECT_EQ(chamar("atualizacao_instalar").error(), "A atualização falhou (nada foi trocado): this program has no installer");
    ASSERT_EQ(instalador.chamadas.size(), 1u);
    EXPECT_EQ(instalador.chamadas[0][0], DPKG_DEB);
}

TEST_F(AppAtualizacao, FalhasDaInstalacaoNaoTrocamNada) {
    struct Caso {
        const char* nome;
        std::string versao_assinada;
        std::string campos;
        int status;
        std::string erro;
        std::size_t chamadas;
    };
    const std::string bons = "Package: korvane-pluma\nArchitecture: amd64\nVersion: 0.3.0\n";
    const std::vector<Caso> casos = {
        {"older version signed", "0.2.0", bons, 0,
         "A atualização falhou (nada foi trocado): the signed version does not match the offered version", 0},
        {"another package", "0.3.0", "Package: outro\nArchitecture: amd64\nVersion: 0.3.0\n", 0,
         "A atualização falhou (nada foi trocado): the package is not the offered update for this program", 1},
        {"another architecture", "0.3.0", "Package: korvane-pluma\nArchitecture: arm64\nVersion: 0.3.0\n", 0,
         "A atualização falhou (nada foi trocado): the package is not the offered update for this program", 1},
        {"another version inside", "0.3.0", "Package: korvane-pluma\nArchitecture: amd64\nVersion: 0.2.0\n", 0,
         "A atualização falhou (nada foi trocado): the package is not the offered update for this program", 1},
        {"prompt dismissed", "0.3.0", bons, 126, "A atualização falhou (nada foi trocado): the installation was not authorized", 2},
        {"not authorized", "0.3.0", bons, 127, "A atualização falhou (nada foi trocado): the installation was not authorized", 2},
        {"installer failed", "0.3.0", bons, 100,
         "A atualização falhou (nada foi trocado): the system's installer failed with status 100", 2},
        // The installer program's own refusals, after its second look at the package.
        {"signature refused as root", "0.3.0", bons, 14,
         "A atualização falhou (nada foi trocado): the package's signature does not verify", 2},
        {"not newer than installed", "0.3.0", bons, 15,
         "A atualização falhou (nada foi trocado): the package is not newer than the installed program", 2},
        {"package manager failed", "0.3.0", bons, 17, "A atualização falhou (nada foi trocado): the system's installer failed",
         2},
        {"installer interrupted", "0.3.0", bons, 18, "A atualização falhou (nada foi trocado): the installation was interrupted",
         2},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        instalador.chamadas.clear();
        instalador.campos = c.campos;
        instalador.status_instalacao = c.status;
        oferecer("0.3.0", c.versao_assinada);
        EXPECT_EQ(chamar("atualizacao_instalar").error(), c.erro);
        EXPECT_EQ(instalador.chamadas.size(), c.chamadas);
        EXPECT_EQ(instalador.reinicios.load(), 0);
    }
}

TEST_F(AppAtualizacao, UmaInstalacaoPorVez) {
    oferecer("0.3.0");
    // The second call arrives while the first is inside the download.
    std::promise<void> liberar;
    auto liberado = liberar.get_future().share();
    duplo.rota("/p.deb", [&, liberado](const httplib::Request&, httplib::Response& res) {
        liberado.wait();
        res.set_content(pacote, "application/octet-stream");
    });
    std::promise<app::Resultado> primeira;
    auto f = primeira.get_future();
    aplicacao.despachar_comando({"atualizacao_instalar"}, [&](app::Resultado r) { primeira.set_value(std::move(r)); });
    while (duplo.pedidos().size() < 2) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(chamar("atualizacao_instalar").error(), "A atualização falhou (nada foi trocado): another installation is running");
    liberar.set_value();
    EXPECT_EQ(f.get().value(), "null");
}

// While an installation waits at the password prompt, a check asked from the tray still answers.
TEST_F(AppAtualizacao, VerificarRespondeDuranteAInstalacao) {
    oferecer("0.3.0");
    std::promise<void> senha;
    instalador.prompt = senha.get_future().share();
    std::promise<app::Resultado> instalacao;
    auto f = instalacao.get_future();
    aplicacao.despachar_comando({"atualizacao_instalar"},
                                [&](app::Resultado r) { instalacao.set_value(std::move(r)); });
    while (!instalador.no_prompt) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(chamar("atualizacao_verificar").value(),
              R"({"pode":true,"atual":"0.2.1","nova":"0.3.0","notas":"Notas"})");
    senha.set_value();
    EXPECT_EQ(f.get().value(), "null");
}

// Quitting while the package downloads (the program ends its command layer the same way on
// "Sair" and on a quit signal): the download stops and its temporary folder goes.
TEST_F(AppAtualizacao, SairDuranteODownloadApagaAPastaTemporaria) {
    const auto pasta = std::filesystem::temp_directory_path() /
                       ("korvane-teste-sair-" + std::to_string(::getpid()));
    std::filesystem::create_directories(pasta);
    const char* antes = std::getenv("TMPDIR");
    const std::optional<std::string> tmpdir = antes ? std::optional<std::string>(antes) : std::nullopt;
    ::setenv("TMPDIR", pasta.c_str(), 1);
    const std::string grande(200'000, 'p');
    const std::string sig = chaves.assinar(grande, "version:0.3.0");
    duplo.responder(std::string(CAMINHO_MANIFESTO), 200,
                    R"({"version":"0.3.0","url":")" + duplo.endereco("/lento.deb") + R"(","signature":")" + sig +
                        R"("})");
    duplo.gotejar("/lento.deb", grande, 2048, 100ms);
    std::optional<app::Resultado> resposta;
    {
        app::Aplicacao outra{portas, "http://127.0.0.1:1"};
        outra.configurar_atualizacoes(duplo.configuracao(chaves), &instalador);
        outra.despachar_comando({"atualizacao_instalar"}, [&](app::Resultado r) { resposta = std::move(r); });
        while (eventos("atualizacao-progresso").empty()) std::this_thread::sleep_for(5ms);
        EXPECT_FALSE(std::filesystem::is_empty(pasta));
    }
    EXPECT_TRUE(std::filesystem::is_empty(pasta));
    ASSERT_TRUE(resposta);
    EXPECT_FALSE(*resposta);
    EXPECT_TRUE(instalador.chamadas.empty());
    if (tmpdir) ::setenv("TMPDIR", tmpdir->c_str(), 1);
    else ::unsetenv("TMPDIR");
    std::filesystem::remove_all(pasta);
}

// A server that trickles the manifest or the package: each command fails with its prefix and
// the transfer's text once the lowest speed or the whole limit is passed; nothing is installed.
TEST_F(AppAtualizacao, ServidorQueGotejaFalhaComOPrefixo) {
    struct Caso {
        const char* comando;
        const char* caminho;  // what trickles
        std::size_t pedaco;   // bytes every 100 ms
        bool lento;           // under the lowest speed (1 s of it); otherwise past a 1 s whole limit
        std::string erro;
    };
    const std::vector<Caso> casos = {
        {"atualizacao_verificar", "manifest", 16, true,
         "Não deu para procurar atualização: error sending request: the transfer was too slow"},
        {"atualizacao_instalar", "manifest", 8192, false,
         "Não deu para procurar atualização: error sending request: the transfer took too long"},
        {"atualizacao_instalar", "/p.deb", 16, true,
         "A atualização falhou (nada foi trocado): error sending request: the transfer was too slow"},
        {"atualizacao_instalar", "/p.deb", 8192, false,
         "A atualização falhou (nada foi trocado): error sending request: the transfer took too long"},
    };
    const std::string grande(200'000, 'p');
    const std::string sig = chaves.assinar(grande, "version:0.3.0");
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.comando) + " " + c.caminho + " " + std::to_string(c.pedaco));
        DuploAtualizacao servidor;
        const std::string manifesto = R"({"version":"0.3.0","url":")" + servidor.endereco("/p.deb") +
                                      R"(","signature":")" + sig + R"("})";
        if (std::string_view(c.caminho) == "manifest") {
            servidor.gotejar(std::string(CAMINHO_MANIFESTO), std::string(200'000, ' ') + manifesto, c.pedaco, 100ms,
                             "application/json");
        } else {
            servidor.responder(std::string(CAMINHO_MANIFESTO), 200, manifesto);
            servidor.gotejar("/p.deb", grande, c.pedaco, 100ms);
        }
        auto config = servidor.configuracao(chaves);
        config.periodo_velocidade = c.lento ? 1s : 30s;
        config.limite_manifesto = config.limite_pacote = c.lento ? 20s : 1s;
        aplicacao.configurar_atualizacoes(config, &instalador);
        EXPECT_EQ(chamar(c.comando).error(), c.erro);
    }
    EXPECT_TRUE(instalador.chamadas.empty());
}

TEST_F(AppAtualizacao, TarefaPeriodicaAnunciaSoOQueEhNovo) {
    oferecer("0.3.0");
    aplicacao.iniciar_tarefa_atualizacoes(10ms, 50ms);
    for (int i = 0; i < 400 && eventos("atualizacao").size() < 2; ++i) std::this_thread::sleep_for(5ms);
    const auto anuncios = eventos("atualizacao");
    ASSERT_GE(anuncios.size(), 2u);  // again after the period, nothing remembers it
    EXPECT_EQ(anuncios[0], R"({"pode":true,"atual":"0.2.1","nova":"0.3.0","notas":"Notas"})");

    // Nothing newer, or a failing check: nothing is sent.
    DuploAtualizacao outro;
    outro.responder(std::string(CAMINHO_MANIFESTO), 200, R"({"version":"0.2.1","url":"https://h/p","signature":"s"})");
    EventosTeste calados;
    app::Aplicacao segunda{app::Portas{calados, janela, area, abridor, cofre, caminhos, laco}, "http://127.0.0.1:1"};
    DuploAtualizacao falho;
    falho.responder(std::string(CAMINHO_MANIFESTO), 500, "");
    app::Aplicacao terceira{app::Portas{calados, janela, area, abridor, cofre, caminhos, laco}, "http://127.0.0.1:1"};
    segunda.configurar_atualizacoes(outro.configuracao(chaves), &instalador);
    terceira.configurar_atualizacoes(falho.configuracao(chaves), &instalador);
    segunda.iniciar_tarefa_atualizacoes(1ms, 20ms);
    terceira.iniciar_tarefa_atualizacoes(1ms, 20ms);
    while (outro.pedidos().size() < 3 || falho.pedidos().size() < 3) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(calados.lista().empty());
    for (const auto& e : eventos("atualizacao")) EXPECT_EQ(e, anuncios[0]);
}

}  // namespace
}  // namespace korvane::teste
