// Note files: the name rules as tables, the folder of local copies on a real temporary folder
// (clean-up by age, private modes, links never followed), and the upload and download commands
// driven through the dispatch against the local service double.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <korvane/app/camada/aplicacao.hpp>
#include <korvane/app/comandos/arquivos_nota.hpp>
#include <korvane/app/camada/respostas.hpp>

#include "duplo_servico.hpp"
#include "portas_memoria.hpp"

namespace {

using namespace std::chrono_literals;
using korvane::Json;
using korvane::app::Invocacao;
using korvane::app::PastaCopias;
using korvane::app::Resultado;
using korvane::teste::ArquivoDuplo;
using korvane::teste::ChaveApi;
using korvane::teste::DuploServico;
using korvane::teste::Falha;
namespace app = korvane::app;
namespace fs = std::filesystem;

// 10 × 1024 × 1024 bytes, the limit the messages call 10 MB; the tests use it and one byte more to
// check both sides of that limit.
constexpr std::size_t DEZ_MB = 10'485'760;
// Bytes that begin the way every PNG file begins, then filler text, so detection by content sees
// an image. The length is given so all eight leading bytes are kept.
const std::string PNG = std::string("\x89PNG\r\n\x1A\n", 8) + "imagem";
// Bytes that begin the way a JPEG file does, then filler, so the content detector sees a JPEG
// whatever name goes with it.
const std::string JPEG = "\xFF\xD8\xFF\xE0 foto";

// A PDF header padded with 'x' up to `tamanho` bytes. pdf(DEZ_MB) is exactly at the limit, while a
// size under the header's 9 bytes would cut the header itself.
std::string pdf(std::size_t tamanho = 40) {
    std::string bytes = "%PDF-1.4\n";
    bytes.resize(tamanho, 'x');
    return bytes;
}

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string rather
// than an error.
std::string ler_arquivo(const fs::path& caminho) {
    std::ifstream entrada(caminho, std::ios::binary);
    return {std::istreambuf_iterator<char>(entrada), {}};
}

// The temporary stream is closed at the end of this statement, so the bytes are on disk before the
// caller's next line. An existing file is truncated first.
void escrever_arquivo(const fs::path& caminho, std::string_view bytes) {
    std::ofstream(caminho, std::ios::binary) << bytes;
}

// lstat reports a link's own mode, not its target's. A missing entry gives 0, and the mask keeps
// only the permission, setuid, setgid and sticky bits.
unsigned modo(const fs::path& caminho) {
    struct stat info{};
    if (::lstat(caminho.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Sorted so tests can compare against a fixed list. With the error_code, a missing folder gives an
// empty list instead of throwing.
std::vector<std::string> nomes_em(const fs::path& pasta) {
    std::vector<std::string> nomes;
    std::error_code erro;
    for (const auto& entrada : fs::directory_iterator(pasta, erro)) nomes.push_back(entrada.path().filename().string());
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class PastaTemporaria {
public:
    // mkdtemp fills in the XXXXXX in place and creates the folder with mode 0700, so every test
    // gets its own new folder.
    PastaTemporaria() {
        std::string modelo = (fs::temp_directory_path() / "korvane-arquivos-XXXXXX").string();
        if (!::mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp");
        caminho_ = modelo;
    }
    // The error_code form keeps the destructor from throwing when removal fails part way.
    ~PastaTemporaria() {
        std::error_code erro;
        fs::remove_all(caminho_, erro);
    }
    const fs::path& caminho() const { return caminho_; }

private:
    fs::path caminho_;
};

// ---- names ------------------------------------------------------------------------------

TEST(ArquivosNotaNomes, CabecalhoDoNomeDecodificado) {
    struct Caso {
        std::string valor, nome;
    };
    // Percent escapes are decoded exactly once and only when both hex digits are present;
    // incomplete or non-hex escapes stay literal, and '+' is not a space. Bytes that are not valid
    // UTF-8 become U+FFFD, and an empty header gives an empty name.
    for (const auto& [valor, nome] : std::vector<Caso>{
             {"ata%20de%20reuni%C3%A3o.pdf", "ata de reunião.pdf"},
             {"relat%c3%b3rio.PDF", "relatório.PDF"},
             {"100%", "100%"},
             {"a%2", "a%2"},
             {"%zz", "%zz"},
             {"%4", "%4"},
             {"a+b.pdf", "a+b.pdf"},
             {"%E9", "\uFFFD"},
             {"%FF.pdf", "\uFFFD.pdf"},
             {"%2F..%2Fetc", "/../etc"},  // only a name: the local copy makes it safe
             {"%2541", "%41"},            // decoded once
             {"", ""}})
        EXPECT_EQ(app::ler_nome_envio(valor), nome) << valor;
}

TEST(ArquivosNotaNomes, NomeSeguro) {
    struct Caso {
        std::string nome, extensao, seguro;
    };
    // 96 'a' plus ".pdf" is 100 characters; the last case expects the stem cut to 80 characters
    // with the extension kept.
    const std::string cem = std::string(96, 'a') + ".pdf";
    // Separators, control characters and emoji become '_'. Leading and trailing spaces and dots
    // are trimmed, and a name left empty becomes "arquivo". The extension is compared without
    // case, with .jpeg accepted for jpg; any other extension stays in the stem and the content's
    // extension is appended.
    for (const auto& [nome, extensao, seguro] : std::vector<Caso>{
             {"relatório final.pdf", "pdf", "relatório final.pdf"},
             {"Relatório: março/2024.pdf", "pdf", "Relatório_ março_2024.pdf"},
             {"x.PDF", "pdf", "x.PDF"},
             {"a/b:c?.pdf", "pdf", "a_b_c_.pdf"},
             {"nota", "pdf", "nota.pdf"},
             {"...", "pdf", "arquivo.pdf"},
             {"", "pdf", "arquivo.pdf"},
             {"   ", "pdf", "arquivo.pdf"},
             {" .relatorio. ", "pdf", "relatorio.pdf"},
             {"scan", "jpg", "scan.jpg"},
             {"Foto.JPEG", "jpg", "Foto.JPEG"},
             {"foto.jpg", "jpg", "foto.jpg"},
             {"scan.png", "jpg", "scan.png.jpg"},
             {"foto.jpeg", "png", "foto.jpeg.png"},
             {"rodar.sh", "pdf", "rodar.sh.pdf"},
             {"a\tb\nc😀d", "gif", "a_b_c_d.gif"},
             {"日本語 ٣ Ⅻ ½", "webp", "日本語 ٣ Ⅻ ½.webp"},
             {"..", "pdf", "arquivo.pdf"},
             {"../../.bashrc", "pdf", "_.._.bashrc.pdf"},
             {cem, "pdf", std::string(80, 'a') + ".pdf"}})
        EXPECT_EQ(app::nome_arquivo_seguro(nome, extensao), seguro) << nome;
}

// Each U+20000 is 4 bytes in UTF-8, so 80 of them make 320 bytes. The cut must happen in bytes,
// not in characters.
TEST(ArquivosNotaNomes, NomeLongoEmBytesCabeNumNomeDeArquivo) {
    // 80 characters of four bytes each would pass 255 bytes with the identifier in front.
    std::string longo;
    for (int i = 0; i < 80; ++i) longo += "\U00020000";
    const std::string seguro = app::nome_arquivo_seguro(longo, "webp");
    EXPECT_LE(seguro.size(), app::BYTES_NOME_SEGURO);
    EXPECT_TRUE(seguro.ends_with(".webp")) << seguro;
    // Cut between characters, never inside one.
    const std::string tronco = seguro.substr(0, seguro.size() - 5);
    // Every character here is 4 bytes, so a stem length that is a multiple of 4 shows the cut fell
    // between characters.
    EXPECT_EQ(tronco.size() % 4, 0u);
    EXPECT_EQ(tronco, longo.substr(0, tronco.size()));
    // The largest identifier has 20 digits; with the '-' that adds 21 bytes in front, and the
    // whole must still fit the usual 255-byte limit on a file name.
    const std::string local = app::nome_copia_local(std::numeric_limits<std::uint64_t>::max(), seguro);
    EXPECT_LE(local.size(), 255u);

    // Even when the name itself ends with the extension, the result keeps within the bound.
    std::string com_extensao;
    // "語" is 3 bytes, so 76 of them plus ".pdf" make 232 bytes, with the extension already in the
    // name.
    for (int i = 0; i < 76; ++i) com_extensao += "語";
    com_extensao += ".pdf";
    EXPECT_LE(app::nome_arquivo_seguro(com_extensao, "pdf").size(), app::BYTES_NOME_SEGURO);

    // A local copy's name is the decimal identifier, a '-', then the safe name unchanged.
    EXPECT_EQ(app::nome_copia_local(42, "relatório.pdf"), "42-relatório.pdf");
    EXPECT_EQ(app::nome_copia_local(0, "a.pdf"), "0-a.pdf");
}

// ---- the folder of local copies ---------------------------------------------------------

class ArquivosNotaPasta : public testing::Test {
protected:
    // Turns a failure to open into an exception carrying the folder's own error text, so a test
    // stops with the reason.
    PastaCopias abrir() {
        auto pasta = PastaCopias::abrir(temporaria.caminho() / "cache");
        if (!pasta) throw std::runtime_error(pasta.error());
        return std::move(*pasta);
    }
    // Copies live in the "pdfs" folder that PastaCopias::abrir makes under the cache folder.
    fs::path pdfs() const { return temporaria.caminho() / "cache" / "pdfs"; }

    // Sets the last-write time of an entry (not of a link's target).
    static void datar(const fs::path& caminho, std::chrono::system_clock::time_point quando) {
        // Both the access and the modification time are set to the same instant.
        // AT_SYMLINK_NOFOLLOW dates a link itself, which the clean-up test needs.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(quando.time_since_epoch()).count();
        const timespec tempos[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, caminho.c_str(), tempos, AT_SYMLINK_NOFOLLOW), 0) << caminho;
    }

    PastaTemporaria temporaria;
};

TEST_F(ArquivosNotaPasta, CriaPastaPrivadaEGravaCopiaPrivadaTrocandoAAnterior) {
    const PastaCopias pasta = abrir();
    // Opening the folder creates "pdfs" private to its owner.
    EXPECT_EQ(modo(pdfs()), 0700u);
    // The old copy is longer and readable by all, so the checks below show the new one leaves no
    // stale tail and does not inherit the old mode.
    escrever_arquivo(pdfs() / "7-a.pdf", "conteúdo antigo e bem mais comprido que o novo");
    ::chmod((pdfs() / "7-a.pdf").c_str(), 0644);
    auto caminho = pasta.gravar("7-a.pdf", "novo");
    ASSERT_TRUE(caminho) << caminho.error();
    EXPECT_EQ(*caminho, pdfs() / "7-a.pdf");
    EXPECT_EQ(ler_arquivo(*caminho), "novo");
    EXPECT_EQ(modo(*caminho), 0600u);
    // No temporary file stays behind.
    EXPECT_EQ(nomes_em(pdfs()), std::vector<std::string>{"7-a.pdf"});

    // Empty, dot, dot-dot and names with a slash are each refused, and nothing is created for
    // them.
    for (const char* nome : {"", ".", "..", "a/b"}) {
        EXPECT_FALSE(pasta.gravar(nome, "x")) << nome;
    }
    EXPECT_EQ(nomes_em(pdfs()), std::vector<std::string>{"7-a.pdf"});
}

TEST_F(ArquivosNotaPasta, NuncaSegueUmLink) {
    const fs::path alvo = temporaria.caminho() / "alvo";
    escrever_arquivo(alvo, "não mexa");
    {
        const PastaCopias pasta = abrir();
        // A link is planted where the copy will go, pointing at a file outside the folder.
        fs::create_symlink(alvo, pdfs() / "1-x.pdf");
        ASSERT_TRUE(pasta.gravar("1-x.pdf", "%PDF-novo"));
        // The write replaced the link itself with a regular file; the target keeps its bytes.
        EXPECT_FALSE(fs::is_symlink(pdfs() / "1-x.pdf"));
        EXPECT_EQ(ler_arquivo(pdfs() / "1-x.pdf"), "%PDF-novo");
        EXPECT_EQ(ler_arquivo(alvo), "não mexa");
    }
    // The folder of copies itself replaced by a link: refused, nothing written through it.
    const fs::path outra = temporaria.caminho() / "outra";
    fs::create_directory(outra);
    // The "pdfs" folder is swapped for a link to another folder; opening must refuse it rather
    // than work through it.
    fs::remove_all(pdfs());
    fs::create_directory_symlink(outra, pdfs());
    auto pasta = PastaCopias::abrir(temporaria.caminho() / "cache");
    EXPECT_FALSE(pasta);
    EXPECT_TRUE(fs::is_empty(outra));
}

TEST_F(ArquivosNotaPasta, LimpezaPorSegundosInteiros) {
    const PastaCopias pasta = abrir();
    // A fixed "now" with a 250 ms fraction. It places each entry's time at a known offset, so the
    // outcome does not depend on the clock.
    const auto agora = std::chrono::system_clock::time_point(1'800'000'000s + 250ms);
    struct Caso {
        const char* nome;
        std::chrono::nanoseconds idade;
        bool fica;
    };
    // Entries older than a day go and the rest stay. 86 400.5 s still counts as a day and stays,
    // 86 401 s goes, and a time in the future stays. An old leftover starting with ".gravando" is
    // removed too.
    const std::vector<Caso> casos = {
        {"1-passou.pdf", 86'401s, false},
        {"2-um-dia-e-meio-segundo.pdf", 86'400s + 500ms, true},
        {"3-um-dia.pdf", 86'400s, true},
        {"4-recente.pdf", 10s, true},
        {"5-futuro.pdf", -3600s, true},
        {".gravando-abandonado", 100'000s, false},
    };
    for (const auto& caso : casos) {
        escrever_arquivo(pdfs() / caso.nome, "x");
        // The age is converted to the system clock's unit first; a negative age dates the file in
        // the future.
        datar(pdfs() / caso.nome, agora - std::chrono::duration_cast<std::chrono::system_clock::duration>(caso.idade));
    }
    // An old subfolder must survive: the clean-up touches only files and links.
    fs::create_directory(pdfs() / "sub");
    datar(pdfs() / "sub", agora - 200'000s);
    // An old link goes; what it points to stays.
    const fs::path alvo = temporaria.caminho() / "alvo";
    escrever_arquivo(alvo, "fica");
    fs::create_symlink(alvo, pdfs() / "6-link.pdf");
    datar(pdfs() / "6-link.pdf", agora - 200'000s);

    pasta.limpar_copias_antigas(agora);
    // symlink_status checks the entry itself, so a link counts as present even if its target is
    // gone.
    for (const auto& caso : casos) EXPECT_EQ(fs::exists(fs::symlink_status(pdfs() / caso.nome)), caso.fica) << caso.nome;
    EXPECT_TRUE(fs::is_directory(pdfs() / "sub"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(pdfs() / "6-link.pdf")));
    EXPECT_EQ(ler_arquivo(alvo), "fica");
}

// ---- the commands through the dispatch --------------------------------------------------

class ArquivosNotaComandos : public testing::Test, protected korvane::teste::PortasMemoria {
protected:
    // One key with every permission and one that can only read notes and favourites. The quota is
    // 100 MiB, and the cache folder lies inside the test's temporary folder.
    ArquivosNotaComandos() {
        duplo.adicionar_chave(ChaveApi{.texto = "kvn_tudo"});
        duplo.adicionar_chave(ChaveApi{.texto = "kvn_leitura", .permissoes = {"notas:ler", "favoritos:ler"}});
        duplo.definir_cota(100ull * 1024 * 1024);
        caminhos.pasta = temporaria.caminho() / "cache";
    }

    // The promise is shared with the callback, so a reply that arrives after the 30 s wait still
    // has somewhere to go. A refused dispatch and a timeout give distinct error texts, so a test
    // can tell them apart.
    Resultado chamar(Invocacao invocacao) {
        auto promessa = std::make_shared<std::promise<Resultado>>();
        auto futuro = promessa->get_future();
        if (!app->despachar_comando(std::move(invocacao), [promessa](Resultado r) { promessa->set_value(std::move(r)); }))
            return std::unexpected(std::string("<desconhecido>"));
        if (futuro.wait_for(30s) != std::future_status::ready) return std::unexpected(std::string("<sem resposta>"));
        return futuro.get();
    }

    // Clears the double's log after connecting, so later checks see only the requests of the
    // command under test.
    void conectar(const std::string& chave = "kvn_tudo") {
        const auto r = chamar({"conectar", {{"chave", chave}}});
        ASSERT_TRUE(r) << r.error();
        duplo.limpar_requisicoes();
    }

    // Upload arguments are null; the file travels as the body and its name and folder as headers.
    Resultado enviar(std::string bytes, std::map<std::string, std::string> cabecalhos = {}) {
        return chamar({"enviar_pdf_nota", Json(), std::move(bytes), std::move(cabecalhos)});
    }

    Resultado abrir(std::uint64_t id, const std::string& nome) { return chamar({"abrir_pdf_nota", {{"id", id}, {"nome", nome}}}); }

    fs::path pdfs() const { return caminhos.pasta / "pdfs"; }
    // Reads the shared last-use time, which the refusal test uses to see whether a command counted
    // as use.
    app::Relogio::time_point uso() { return app->estado().ultimo_uso.copiar(); }

    PastaTemporaria temporaria;
    DuploServico duplo;
    // Declared after the double and the temporary folder, so it is built after them and destroyed
    // before them.
    std::unique_ptr<app::Aplicacao> app = std::make_unique<app::Aplicacao>(portas, duplo.origem());
};

TEST_F(ArquivosNotaComandos, EnvioMandaOArquivoComNomeTipoEPasta) {
    const auto pasta = duplo.adicionar_pasta("Estudos");
    conectar();
    // The name travels percent-encoded and the folder as its decimal identifier.
    auto r = enviar(pdf(), {{"x-nome", "relat%C3%B3rio%20final.pdf"}, {"x-pasta", std::to_string(pasta)}});
    ASSERT_TRUE(r) << r.error();
    const auto pedido = duplo.requisicoes().at(0);
    EXPECT_EQ(pedido.metodo + " " + pedido.alvo, "POST /api/v1/arquivos-notas");
    // The folder goes as its own multipart field, followed by the file with its decoded name and a
    // type taken from the bytes.
    EXPECT_NE(pedido.corpo.find("name=\"pasta\"\r\n\r\n" + std::to_string(pasta) + "\r\n"), std::string::npos);
    EXPECT_NE(pedido.corpo.find("filename=\"relatório final.pdf\"\r\nContent-Type: application/pdf\r\n\r\n" + pdf()),
              std::string::npos);
    const Json arquivo = Json::parse(*r);
    std::vector<std::string> membros;
    for (const auto& [k, v] : arquivo.items()) membros.push_back(k);
    // The reply must carry exactly these members, in this order.
    EXPECT_EQ(membros, (std::vector<std::string>{"id", "nome", "tipo", "tamanho", "pasta", "criado_em"}));
    EXPECT_EQ(arquivo["nome"], "relatório final.pdf");
    EXPECT_EQ(arquivo["pasta"]["id"], pasta);
    ASSERT_TRUE(duplo.conta().arquivo(arquivo["id"].get<std::uint64_t>()));
    EXPECT_EQ(duplo.conta().arquivo(arquivo["id"].get<std::uint64_t>())->bytes, pdf());

    // The type comes from the bytes, never from the name; the folder digits go as they came.
    struct Caso {
        std::string bytes;
        std::map<std::string, std::string> cabecalhos;
        std::string trecho;
    };
    // Each case sends one upload and looks for one fragment of the body. No folder, or an empty
    // one, is sent as "sem-pasta", while "0012" goes unchanged. A quote and a slash in the decoded
    // name become '_', and a file of exactly DEZ_MB is still sent.
    for (const auto& caso : std::vector<Caso>{
             {PNG, {{"x-nome", "foto.pdf"}}, "filename=\"foto.pdf\"\r\nContent-Type: image/png\r\n"},
             {pdf(), {}, "name=\"pasta\"\r\n\r\nsem-pasta\r\n"},
             {pdf(), {{"x-pasta", ""}}, "name=\"pasta\"\r\n\r\nsem-pasta\r\n"},
             {pdf(), {{"x-pasta", "0012"}}, "name=\"pasta\"\r\n\r\n0012\r\n"},
             {pdf(), {}, "filename=\"\"\r\n"},
             // A header with bytes outside visible ASCII is no name at all.
             {pdf(), {{"x-nome", "relatório.pdf"}}, "filename=\"\"\r\n"},
             {pdf(), {{"x-nome", "a%22b%2Fc.pdf"}}, "filename=\"a_b_c.pdf\"\r\n"},
             {pdf(DEZ_MB), {}, "Content-Type: application/pdf\r\n"},
         }) {
        // The log is cleared each time, so exactly one request must appear per case.
        duplo.limpar_requisicoes();
        r = enviar(caso.bytes, caso.cabecalhos);
        // The double may refuse a folder it does not have: what matters is what was sent.
        const auto pedidos = duplo.requisicoes();
        ASSERT_EQ(pedidos.size(), 1u) << caso.trecho;
        EXPECT_NE(pedidos[0].corpo.find(caso.trecho), std::string::npos) << caso.trecho;
    }
}

TEST_F(ArquivosNotaComandos, EnvioRecusadoAntesDeEsperarOuContarUso) {
    // No connection: the file's own checks come first.
    struct Caso {
        std::optional<std::string> corpo;
        std::map<std::string, std::string> cabecalhos;
        std::string erro;
    };
    // A missing body is told apart from an empty one: only the missing one asks for a file. Any
    // folder text that is not plain decimal digits is refused.
    for (const auto& caso : std::vector<Caso>{
             {std::nullopt, {{"x-nome", "a.pdf"}}, "Envie o arquivo."},
             {pdf(DEZ_MB + 1), {}, "O arquivo pode ter até 10 MB."},
             {"", {}, "Só dá para enviar PDF ou imagem (JPG, PNG, WebP, GIF)."},
             {"só texto", {{"x-nome", "nota.pdf"}}, "Só dá para enviar PDF ou imagem (JPG, PNG, WebP, GIF)."},
             {pdf(), {{"x-pasta", "12a"}}, "Pasta inválida."},
             {pdf(), {{"x-pasta", "-1"}}, "Pasta inválida."},
             {pdf(), {{"x-pasta", "1.5"}}, "Pasta inválida."},
             {pdf(), {{"x-pasta", " 12"}}, "Pasta inválida."},
             // Not visible ASCII: refused too, never taken as "no folder".
             {pdf(), {{"x-pasta", "１２"}}, "Pasta inválida."},
         }) {
        // The last-use time is reset to the epoch, so any update made by a refused upload would
        // show.
        app->estado().ultimo_uso.guardar(app::Relogio::time_point{});
        const auto r = chamar({"enviar_pdf_nota", Json::object(), caso.corpo, caso.cabecalhos});
        EXPECT_EQ(r, std::unexpected(caso.erro)) << caso.erro;
        EXPECT_EQ(uso(), app::Relogio::time_point{}) << caso.erro;
    }
    app->estado().ultimo_uso.guardar(app::Relogio::time_point{});
    // A valid file with no connection passes the file's checks and reaches the connection check.
    // That counts as use, yet nothing is sent.
    EXPECT_EQ(enviar(pdf()), std::unexpected(std::string(app::TEXTO_SEM_CONEXAO)));
    EXPECT_NE(uso(), app::Relogio::time_point{});
    EXPECT_TRUE(duplo.requisicoes().empty());
}

TEST_F(ArquivosNotaComandos, EnvioSemPermissaoEErrosDoServico) {
    conectar("kvn_leitura");
    // A key without write permission is refused before any request goes out.
    EXPECT_EQ(enviar(pdf()), std::unexpected(std::string("Sua chave não pode criar notas nem enviar arquivos.")));
    EXPECT_TRUE(duplo.requisicoes().empty());

    conectar();
    struct Caso {
        Falha falha;
        std::string erro;
    };
    // A 401 becomes the invalid-key text, and a 422 gives the service's own message. A 200 whose
    // identifier is not a number is reported with the status and the "resposta inesperada" prefix.
    for (const auto& caso : std::vector<Caso>{
             {Falha{.prefixo = "/api/v1/arquivos-notas", .status = 401}, std::string(app::TEXTO_CHAVE_INVALIDA)},
             {Falha{.prefixo = "/api/v1/arquivos-notas", .status = 422, .corpo = R"({"message":"Cota cheia."})"},
              "Cota cheia."},
             {Falha{.prefixo = "/api/v1/arquivos-notas", .status = 200, .corpo = R"({"data":{"id":"x"}})"},
              ""},
         }) {
        duplo.injetar_falha(caso.falha);
        const auto r = enviar(pdf());
        ASSERT_FALSE(r);
        // An empty expected error means only the prefix is checked, since the rest of the text is
        // not fixed.
        if (caso.erro.empty())
            EXPECT_TRUE(r.error().starts_with("erro 200 do servidor: resposta inesperada: ")) << r.error();
        else
            EXPECT_EQ(r.error(), caso.erro);
    }
}

TEST_F(ArquivosNotaComandos, AbrirGravaACopiaEEntregaAoAbridor) {
    const auto relatorio = duplo.adicionar_arquivo(ArquivoDuplo{.nome = "r.pdf", .bytes = pdf()});
    const auto foto = duplo.adicionar_arquivo(ArquivoDuplo{.nome = "f.jpg", .bytes = JPEG});
    conectar();
    // The name given is made safe before it becomes part of the copy's file name.
    auto r = abrir(relatorio, "Relatório: março/2024.pdf");
    ASSERT_TRUE(r) << r.error();
    // On success the command returns JSON null; the result is the file handed to the opener.
    EXPECT_EQ(*r, "null");
    const fs::path copia = pdfs() / (std::to_string(relatorio) + "-Relatório_ março_2024.pdf");
    EXPECT_EQ(abridor.abertos(), std::vector<fs::path>{copia});
    EXPECT_EQ(ler_arquivo(copia), pdf());
    EXPECT_EQ(modo(copia), 0600u);
    EXPECT_EQ(modo(pdfs()), 0700u);
    EXPECT_EQ(duplo.requisicoes().at(0).alvo, "/api/v1/arquivos-notas/" + std::to_string(relatorio));

    // The extension is the content's; a name claiming another type keeps it only inside.
    ASSERT_TRUE(abrir(foto, "foto.png"));
    ASSERT_TRUE(abrir(foto, "foto.png"));  // the same name again, replaced whole
    EXPECT_EQ(abridor.abertos().back(), pdfs() / (std::to_string(foto) + "-foto.png.jpg"));
    EXPECT_EQ(nomes_em(pdfs()), (std::vector<std::string>{std::to_string(relatorio) + "-Relatório_ março_2024.pdf",
                                                         std::to_string(foto) + "-foto.png.jpg"}));
}

TEST_F(ArquivosNotaComandos, AbrirRecusasDoDownloadNaoTocamNoDisco) {
    // The type is declared as PDF, so only the size can cause the refusal.
    const auto grande = duplo.adicionar_arquivo(ArquivoDuplo{.nome = "g.pdf", .bytes = pdf(DEZ_MB + 1), .tipo = "application/pdf"});
    const auto bom = duplo.adicionar_arquivo(ArquivoDuplo{.nome = "b.pdf", .bytes = pdf()});
    conectar();
    struct Caso {
        std::uint64_t id;
        std::optional<Falha> falha;
        std::string erro;
    };
    // An oversized file, an HTML body, a rejected key and an unknown identifier are each refused.
    // None of them creates the "pdfs" folder or calls the opener.
    for (const auto& caso : std::vector<Caso>{
             {grande, std::nullopt, "O arquivo passa de 10 MB."},
             {bom, Falha{.prefixo = "/api/v1/arquivos-notas", .status = 200, .corpo = "<html>erro</html>", .tipo = "text/html"},
              "O servidor não devolveu um PDF nem uma imagem."},
             {bom, Falha{.prefixo = "/api/v1/arquivos-notas", .status = 401}, std::string(app::TEXTO_CHAVE_INVALIDA)},
             {424242, std::nullopt, "Arquivo não encontrado."},
         }) {
        if (caso.falha) duplo.injetar_falha(*caso.falha);
        EXPECT_EQ(abrir(caso.id, "x.pdf"), std::unexpected(caso.erro)) << caso.erro;
    }
    EXPECT_FALSE(fs::exists(pdfs()));
    EXPECT_TRUE(abridor.abertos().empty());
}

// A stated length over 10 MB refuses the file unread, however many digits it has: past 2^63 - 1
// the HTTP library keeps none, and the file must not pass as one of unknown length. The body
// itself is a small PDF.
TEST_F(ArquivosNotaComandos, AbrirRecusaTamanhoDeclaradoGrandeDeQualquerTamanho) {
    const auto id = duplo.adicionar_arquivo(ArquivoDuplo{.nome = "b.pdf", .bytes = pdf()});
    conectar();
    // One byte over the limit, then values at and past 2^63 − 1 and 2^64 − 1, a 30-digit number
    // and a padded one. All must be read as too large.
    for (const std::string declarado : {"10485761", "9223372036854775807", "9223372036854775808",
                                        "18446744073709551615", "18446744073709551616", "18446744073709551621",
                                        "123456789012345678901234567890", "000000000000000000000010485761"}) {
        SCOPED_TRACE(declarado);
        duplo.injetar_falha(Falha{.prefixo = "/api/v1/arquivos-notas", .status = 0, .tamanho_declarado = declarado});
        EXPECT_EQ(abrir(id, "b.pdf"), std::unexpected(std::string("O arquivo passa de 10 MB.")));
    }
    EXPECT_FALSE(fs::exists(pdfs()));
    EXPECT_TRUE(abridor.abertos().empty());
    // The double's declared length itself: one that is true passes.
    duplo.injetar_falha(
        Falha{.prefixo = "/api/v1/arquivos-notas", .status = 0, .tamanho_declarado = std::to_string(pdf().size())});
    EXPECT_TRUE(abrir(id, "b.pdf"));
}

TEST_F(ArquivosNotaComandos, AbrirLimpaCopiasVelhasMasSoComConexao) {
    const auto id = duplo.adicionar_arquivo(ArquivoDuplo{.nome = "b.pdf", .bytes = pdf()});
    fs::create_directories(pdfs() / "sub");
    const auto velha = pdfs() / "9-velha.pdf";
    const auto nova = pdfs() / "9-nova.pdf";
    escrever_arquivo(velha, "x");
    escrever_arquivo(nova, "x");
    // Both the copy and the subfolder are dated 48 hours back, past the one-day age.
    fs::last_write_time(velha, fs::file_time_type::clock::now() - 48h);
    fs::last_write_time(pdfs() / "sub", fs::file_time_type::clock::now() - 48h);

    // Without a connection the command fails before any clean-up, so the old copy is still there.
    EXPECT_EQ(abrir(id, "b.pdf"), std::unexpected(std::string(app::TEXTO_SEM_CONEXAO)));
    EXPECT_TRUE(fs::exists(velha));

    conectar();
    ASSERT_TRUE(abrir(id, "b.pdf"));
    EXPECT_FALSE(fs::exists(velha));
    EXPECT_TRUE(fs::exists(nova));
    EXPECT_TRUE(fs::is_directory(pdfs() / "sub"));
}

TEST_F(ArquivosNotaComandos, AbrirFalhasDoDiscoEDoAbridor) {
    const auto id = duplo.adicionar_arquivo(ArquivoDuplo{.nome = "b.pdf", .bytes = pdf()});
    conectar();

    // The cache path port fails, and its text is returned unchanged.
    caminhos.falha = "sem pasta de cache";
    EXPECT_EQ(abrir(id, "b.pdf"), std::unexpected(std::string("sem pasta de cache")));
    caminhos.falha.reset();

    // "pdfs" cannot be made: the system's text alone.
    fs::create_directories(caminhos.pasta);
    // A plain file named "pdfs" blocks the folder. The error is the system's own text, without the
    // "Não deu" prefix.
    escrever_arquivo(pdfs(), "um arquivo no lugar da pasta");
    auto r = abrir(id, "b.pdf");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().starts_with("Não deu")) << r.error();
    EXPECT_FALSE(r.error().empty());
    fs::remove(pdfs());

    // A folder where the copy should go: the write fails and says so.
    fs::create_directories(pdfs() / (std::to_string(id) + "-b.pdf"));
    r = abrir(id, "b.pdf");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Não deu para guardar o arquivo: ")) << r.error();
    EXPECT_TRUE(abridor.abertos().empty());
    fs::remove(pdfs() / (std::to_string(id) + "-b.pdf"));

    // The opener fails: its text, and the copy stays where it was written.
    abridor.falha_arquivo = "nenhum programa abre PDF";
    EXPECT_EQ(abrir(id, "b.pdf"), std::unexpected(std::string("Não deu para abrir o arquivo: nenhum programa abre PDF")));
    EXPECT_EQ(ler_arquivo(pdfs() / (std::to_string(id) + "-b.pdf")), pdf());

    // Argument errors come from the shell, before anything is sent.
    duplo.limpar_requisicoes();
    // A missing argument is caught by the dispatch, so nothing is requested from the service.
    r = chamar({"abrir_pdf_nota", {{"id", id}}});
    EXPECT_EQ(r, std::unexpected(std::string("falta o argumento `nome` em `abrir_pdf_nota`")));
    EXPECT_TRUE(duplo.requisicoes().empty());
}

}  // namespace
