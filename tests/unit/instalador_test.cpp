// The update installer's checks run directly, without pkexec and without root: real Debian
// packages made with dpkg-deb, throwaway minisign keys, and a stand-in for the package manager.
// Every refusal installs nothing and leaves no copy; what is installed is the verified copy even
// when the user's file changes after the copy. The installer program itself refuses to run
// outside pkexec.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <korvane/app/plataforma/processo.hpp>
#include <korvane/atualizacao/assinatura.hpp>
#include <korvane/atualizacao/instalacao.hpp>

#include "atualizacao_duplo.hpp"

namespace korvane::teste {
namespace {

namespace at = atualizacao;
using namespace std::chrono_literals;

void gravar(const std::filesystem::path& p, std::string_view texto) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << texto;
}

std::optional<app::plataforma::SaidaPrograma> rodar(const std::string& programa, std::vector<std::string> args) {
    return app::plataforma::executar_programa_com_status(programa, args, 60s);
}

class Instalador : public ::testing::Test {
protected:
    void SetUp() override {
        std::string modelo = (std::filesystem::temp_directory_path() / "korvane-instalador-XXXXXX").string();
        ASSERT_NE(mkdtemp(modelo.data()), nullptr);
        pasta = modelo;
        const auto chave = at::arquivo_minisign(chaves.chave_publica());
        ASSERT_TRUE(chave);
        gravar(pasta / "chave.pub", *chave);
        bom = pacote("korvane-pluma", "0.3.0", "amd64");
    }
    void TearDown() override { std::filesystem::remove_all(pasta); }

    // The bytes of a Debian package with these control fields.
    std::string pacote(std::string_view nome, std::string_view versao, std::string_view arquitetura) {
        const auto arvore = pasta / "arvore";
        std::filesystem::remove_all(arvore);
        std::filesystem::create_directories(arvore / "DEBIAN");
        std::filesystem::create_directories(arvore / "usr/share/doc" / nome);
        gravar(arvore / "usr/share/doc" / nome / "leia", std::string(versao));
        gravar(arvore / "DEBIAN/control", "Package: " + std::string(nome) + "\nVersion: " + std::string(versao) +
                                              "\nArchitecture: " + std::string(arquitetura) +
                                              "\nMaintainer: teste <t@t>\nDescription: teste\n");
        const auto deb = pasta / "feito.deb";
        const auto r = rodar("dpkg-deb", {"--root-owner-group", "--build", arvore.string(), deb.string()});
        EXPECT_TRUE(r && r->status == 0);
        std::string bytes = ler(deb);
        std::filesystem::remove(deb);
        std::filesystem::remove_all(arvore);
        return bytes;
    }

    // The user's package file with the signature file beside it.
    std::filesystem::path oferecer(std::string_view bytes, std::string_view assinado, std::string_view comentario) {
        const auto caminho = pasta / "baixado.deb";
        gravar(caminho, bytes);
        gravar(caminho.string() + ".minisig", *at::arquivo_minisign(chaves.assinar(assinado, comentario)));
        return caminho;
    }

    at::PedidoInstalacao pedido(std::filesystem::path arquivo, std::string versao = "0.3.0") {
        return at::PedidoInstalacao{
            .pacote = std::move(arquivo),
            .versao = std::move(versao),
            .chave = pasta / "chave.pub",
            .pasta_privada = pasta / "privada",
            .versao_instalada = "0.2.1",
            .ler_campos =
                [this](const std::filesystem::path& p) -> std::optional<std::string> {
                    campos_lidos.push_back(p);
                    if (depois_da_verificacao) depois_da_verificacao();
                    const auto r = rodar("dpkg-deb", {"--field", p.string(), "Package", "Architecture", "Version"});
                    if (!r || r->status != 0) return std::nullopt;
                    return r->saida;
                },
            .instalar =
                [this](const std::filesystem::path& p) {
                    instalados.push_back(p);
                    bytes_instalados.push_back(ler(p));
                    return status_instalacao;
                },
        };
    }

    // Nothing of a call is left in the private folder.
    bool sem_copias() const {
        const auto privada = pasta / "privada";
        return !std::filesystem::exists(privada) || std::filesystem::is_empty(privada);
    }

    std::filesystem::path pasta;
    ParChaves chaves;
    std::string bom;
    std::vector<std::filesystem::path> campos_lidos;
    std::vector<std::filesystem::path> instalados;
    std::vector<std::string> bytes_instalados;
    std::function<void()> depois_da_verificacao;
    int status_instalacao = 0;
};

TEST_F(Instalador, InstalaACopiaVerificada) {
    const auto arquivo = oferecer(bom, bom, "version:0.3.0");
    // The user's file is swapped for another package once the copy was verified: the copy is
    // what gets installed.
    depois_da_verificacao = [&] { gravar(arquivo, pacote("korvane-pluma", "0.3.0", "all")); };
    const auto r = at::instalar_verificado(pedido(arquivo));
    EXPECT_EQ(r.recusa, at::Recusa::nenhuma) << r.mensagem;
    EXPECT_EQ(r.mensagem, "installed 0.3.0");
    ASSERT_EQ(instalados.size(), 1u);
    EXPECT_EQ(bytes_instalados[0], bom);
    EXPECT_EQ(campos_lidos, instalados);  // the fields were read from the same copy
    EXPECT_EQ(instalados[0].parent_path().parent_path(), pasta / "privada");
    EXPECT_NE(ler(arquivo), bom);
    EXPECT_TRUE(sem_copias());
    struct stat info {};
    ASSERT_EQ(stat((pasta / "privada").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(Instalador, RecusasNaoInstalamNada) {
    struct Caso {
        const char* nome;
        std::function<std::filesystem::path()> preparar;  // gives the package path
        std::string versao;
        at::Recusa recusa;
        std::string mensagem;
        bool campos_lidos = false;
    };
    const auto outro = pacote("korvane-pluma", "0.3.0", "amd64") + std::string(10, '\0');
    std::string adulterado = bom;
    adulterado[adulterado.size() / 2] ^= 1;
    // A package with these fields, signed as it is for `assinada`.
    const auto assinado = [&](std::string_view nome, std::string_view versao, std::string_view arquitetura,
                              std::string_view assinada) {
        return [=, this] {
            const auto p = pacote(nome, versao, arquitetura);
            return oferecer(p, p, "version:" + std::string(assinada));
        };
    };
    const std::vector<Caso> casos = {
        {"a package signed for another one", [&] { return oferecer(outro, bom, "version:0.3.0"); }, "0.3.0",
         at::Recusa::assinatura, "the package's signature does not verify"},
        {"a tampered package", [&] { return oferecer(adulterado, bom, "version:0.3.0"); }, "0.3.0",
         at::Recusa::assinatura, "the package's signature does not verify"},
        {"signed by another key",
         [&] {
             const auto a = oferecer(bom, bom, "version:0.3.0");
             gravar(a.string() + ".minisig", *at::arquivo_minisign(ParChaves().assinar(bom, "version:0.3.0")));
             return a;
         },
         "0.3.0", at::Recusa::assinatura, "the package was signed with another key than this program trusts"},
        {"the prompt named another version than the signature", [&] { return oferecer(bom, bom, "version:0.4.0"); },
         "0.3.0", at::Recusa::assinatura, "the signed version does not match the offered version"},
        {"the installed version", assinado("korvane-pluma", "0.2.1", "amd64", "0.2.1"),
         "0.2.1", at::Recusa::versao_antiga, "the package is not newer than the installed program"},
        {"an older version", assinado("korvane-pluma", "0.2.0", "amd64", "0.2.0"),
         "0.2.0", at::Recusa::versao_antiga, "the package is not newer than the installed program"},
        {"another package name", assinado("outro", "0.3.0", "amd64", "0.3.0"),
         "0.3.0", at::Recusa::campos, "the package is not the offered update for this program", true},
        {"another architecture", assinado("korvane-pluma", "0.3.0", "arm64", "0.3.0"),
         "0.3.0", at::Recusa::campos, "the package is not the offered update for this program", true},
        {"another version inside than signed", assinado("korvane-pluma", "0.2.9", "amd64", "0.3.0"),
         "0.3.0", at::Recusa::campos, "the package is not the offered update for this program", true},
        {"not a Debian package",
         [&] { return oferecer("not a package", "not a package", "version:0.3.0"); }, "0.3.0", at::Recusa::campos,
         "the package is not the offered update for this program", true},
        {"the package is a symbolic link",
         [&] {
             const auto a = oferecer(bom, bom, "version:0.3.0");
             std::filesystem::rename(a, pasta / "real.deb");
             std::filesystem::create_symlink(pasta / "real.deb", a);
             return a;
         },
         "0.3.0", at::Recusa::pacote_ilegivel, "the downloaded package could not be read"},
        {"the signature is a symbolic link",
         [&] {
             const auto a = oferecer(bom, bom, "version:0.3.0");
             std::filesystem::rename(a.string() + ".minisig", pasta / "real.minisig");
             std::filesystem::create_symlink(pasta / "real.minisig", a.string() + ".minisig");
             return a;
         },
         "0.3.0", at::Recusa::pacote_ilegivel, "the downloaded package could not be read"},
        {"the package is a FIFO",
         [&] {
             const auto a = oferecer(bom, bom, "version:0.3.0");
             std::filesystem::remove(a);
             EXPECT_EQ(mkfifo(a.c_str(), 0600), 0);
             return a;
         },
         "0.3.0", at::Recusa::pacote_ilegivel, "the downloaded package could not be read"},
        {"no package", [&] { return pasta / "nada.deb"; }, "0.3.0", at::Recusa::pacote_ilegivel,
         "the downloaded package could not be read"},
        {"no signature",
         [&] {
             const auto a = oferecer(bom, bom, "version:0.3.0");
             std::filesystem::remove(a.string() + ".minisig");
             return a;
         },
         "0.3.0", at::Recusa::pacote_ilegivel, "the downloaded package could not be read"},
        {"no installed key",
         [&] {
             std::filesystem::remove(pasta / "chave.pub");
             return oferecer(bom, bom, "version:0.3.0");
         },
         "0.3.0", at::Recusa::chave, "the installed update key could not be read"},
        {"a private folder others can enter",
         [&] {
             std::filesystem::create_directory(pasta / "privada");
             std::filesystem::permissions(pasta / "privada", std::filesystem::perms(0755));
             return oferecer(bom, bom, "version:0.3.0");
         },
         "0.3.0", at::Recusa::copia, "the package could not be copied to a private folder"},
        {"a private folder that is a symbolic link",
         [&] {
             std::filesystem::create_directory(pasta / "outra");
             std::filesystem::permissions(pasta / "outra", std::filesystem::perms(0700));
             std::filesystem::create_directory_symlink(pasta / "outra", pasta / "privada");
             return oferecer(bom, bom, "version:0.3.0");
         },
         "0.3.0", at::Recusa::copia, "the package could not be copied to a private folder"},
        {"a version written otherwise than signed", [&] { return oferecer(bom, bom, "version:0.3.0"); }, "v0.3.0",
         at::Recusa::uso, "the installer was not started as the update expects"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        instalados.clear();
        campos_lidos.clear();
        const auto r = at::instalar_verificado(pedido(c.preparar(), c.versao));
        EXPECT_EQ(r.recusa, c.recusa);
        EXPECT_EQ(r.mensagem, c.mensagem);
        EXPECT_EQ(campos_lidos.empty(), !c.campos_lidos);
        EXPECT_TRUE(instalados.empty());
        EXPECT_TRUE(sem_copias());
        // The next case starts from a clean folder and a key in place.
        for (const char* nome : {"baixado.deb", "baixado.deb.minisig", "real.deb", "real.minisig", "privada", "outra"})
            std::filesystem::remove_all(pasta / nome);
        gravar(pasta / "chave.pub", *at::arquivo_minisign(chaves.chave_publica()));
    }
}

TEST_F(Instalador, FalhaDoGerenciadorDePacotes) {
    status_instalacao = 100;
    const auto r = at::instalar_verificado(pedido(oferecer(bom, bom, "version:0.3.0")));
    EXPECT_EQ(r.recusa, at::Recusa::instalacao);
    EXPECT_EQ(r.mensagem, "the system's installer failed with status 100");
    EXPECT_EQ(instalados.size(), 1u);
    EXPECT_TRUE(sem_copias());
}

#ifdef KORVANE_INSTALADOR_TESTE
// The program itself runs only under pkexec: started directly it refuses before reading anything.
TEST_F(Instalador, ProgramaSoRodaPeloPkexec) {
    const auto arquivo = oferecer(bom, bom, "version:0.3.0");
    for (const auto& args : {std::vector<std::string>{arquivo.string(), "0.3.0"}, std::vector<std::string>{}}) {
        const auto r = rodar(KORVANE_INSTALADOR_TESTE, args);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, static_cast<int>(at::Recusa::uso));
        EXPECT_EQ(r->saida, "the installer was not started as the update expects\n");
    }
}
#endif

}  // namespace
}  // namespace korvane::teste
