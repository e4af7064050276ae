// Note files: the upload of a file the user picked, the download and opening of a stored one,
// the rules for their names and the folder of local copies.
#include "korvane/app/comandos/arquivos_nota.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>

#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/bytestream.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <limits>
#include <random>
#include <span>
#include <system_error>
#include <utility>

#include <korvane/servico/multipart.hpp>
#include <korvane/texto/texto.hpp>

#include "korvane/app/camada/respostas.hpp"

namespace korvane::app {

namespace {

// Maps an errno value to its message text through the generic error category; used for both
// mkdir/open failures and the EINVAL of a refused name.
std::string texto_do_sistema(int erro) { return std::generic_category().message(erro); }

// Returns 0 to 15 for a hex digit of either case ('B' gives 11) and -1 for anything else, which
// tells ler_nome_envio to keep the '%' as a literal character.
int valor_hexa(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Letters and digits in the Unicode sense.
bool alfanumerico(UChar32 c) {
    // The numeric general categories are tested apart from the Alphabetic property, so decimal
    // digits, letter numbers and other numbers such as fractions all stay in a name.
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto categoria = u_charType(c);
    return categoria == U_DECIMAL_DIGIT_NUMBER || categoria == U_LETTER_NUMBER || categoria == U_OTHER_NUMBER;
}

// Characters for which this is false are each replaced by one "_" in nome_arquivo_seguro.
bool fica_no_nome(UChar32 c) { return c == ' ' || c == '-' || c == '.' || c == '_' || alfanumerico(c); }

// Full lowercase mapping with the root locale; used only to compare extensions, and on an ICU
// failure the text comes back unchanged, so the comparison becomes case-sensitive.
std::string minusculas(std::string_view texto) {
    std::string saida;
    icu::StringByteSink<std::string> destino(&saida);
    UErrorCode erro = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(texto.data(), static_cast<int32_t>(texto.size())), destino,
                              nullptr, erro);
    if (U_FAILURE(erro)) return std::string(texto);
    return saida;
}

// Only the header's visible ASCII characters and tabs are a name; anything else is no name.
bool cabecalho_visivel(std::string_view valor) {
    // Any byte at or above 0x80 fails, so a header with raw UTF-8 leaves the name empty; non-ASCII
    // names can arrive only percent-encoded.
    for (const char c : valor) {
        const auto b = static_cast<unsigned char>(c);
        if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
    }
    return true;
}

// An empty text counts as digits; the folder header is checked for emptiness before this is
// called.
bool so_digitos(std::string_view texto) {
    for (const char c : texto)
        if (c < '0' || c > '9') return false;
    return true;
}

// The header's value; none when it was not sent.
const std::string* cabecalho(const Invocacao& inv, const std::string& nome) {
    const auto it = inv.cabecalhos.find(nome);
    return it == inv.cabecalhos.end() ? nullptr : &it->second;
}

// A name that no copy has: copies begin with their identifier's digits.
std::string nome_temporario() {
    // The leading dot keeps these names apart from copies, whose names always start with the
    // identifier's digits.
    static constexpr char HEXA[] = "0123456789abcdef";
    // Seeded once per thread from random_device, so concurrent writers do not share generator
    // state.
    thread_local std::mt19937_64 gerador{std::random_device{}()};
    std::uint64_t valor = gerador();
    std::string nome = ".gravando-";
    // Each step takes the lowest 4 bits and then shifts, so the 64 random bits give 16 hex
    // characters, least significant first.
    for (int i = 0; i < 16; ++i, valor >>= 4) nome.push_back(HEXA[valor & 0xF]);
    return nome;
}

bool grava_tudo(int descritor, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than asked; the rest is written on the next turn, and EINTR
        // retries without losing progress.
        const auto escritos = ::write(descritor, bytes.data(), bytes.size());
        if (escritos < 0) {
            if (errno == EINTR) continue;
            // errno is left as write set it; gravar reads it right after this returns false.
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(escritos));
    }
    return true;
}

}  // namespace

// ---- names ------------------------------------------------------------------------------

std::string ler_nome_envio(std::string_view valor) {
    std::string bytes;
    bytes.reserve(valor.size());
    for (std::size_t i = 0; i < valor.size(); ++i) {
        // Needs both hex characters present: "a%20b" decodes to "a b", while "%zz" and a trailing
        // "%4" are kept as typed.
        if (valor[i] == '%' && i + 2 < valor.size()) {
            const int alto = valor_hexa(valor[i + 1]);
            const int baixo = valor_hexa(valor[i + 2]);
            if (alto >= 0 && baixo >= 0) {
                // Decoded bytes can be anything, ill-formed UTF-8 included; the cut below replaces
                // those sequences.
                bytes.push_back(static_cast<char>(alto * 16 + baixo));
                i += 2;
                continue;
            }
        }
        bytes.push_back(valor[i]);
    }
    // Cutting at no limit reads the bytes as UTF-8 and replaces each ill-formed sequence.
    return cortar(bytes, std::numeric_limits<std::size_t>::max());
}

std::string nome_arquivo_seguro(std::string_view nome, std::string_view extensao) {
    const std::string inicio = cortar(nome, CARACTERES_NOME_SEGURO);  // valid UTF-8 from here on
    // The extension plus its dot is reserved out of the byte budget; an extension as long as the
    // budget leaves 0, every character is dropped and the default name is used.
    const std::size_t sufixo = extensao.size() + 1;
    const std::size_t orcamento = sufixo < BYTES_NOME_SEGURO ? BYTES_NOME_SEGURO - sufixo : 0;

    std::string limpo;
    limpo.reserve(inicio.size());
    const auto tamanho = static_cast<std::int32_t>(inicio.size());
    for (std::int32_t i = 0; i < tamanho;) {
        const std::int32_t comeco = i;
        UChar32 c = 0;
        // U8_NEXT advances i over one whole code point, so a multibyte character is either kept
        // entirely or replaced, never split.
        U8_NEXT(inicio.data(), i, tamanho, c);
        const std::string_view caractere = fica_no_nome(c) ? std::string_view(inicio).substr(comeco, i - comeco) : "_";
        // Room for the extension is kept even when the name turns out to end with it.
        if (limpo.size() + caractere.size() > orcamento) break;
        limpo += caractere;
    }

    std::string_view tronco = limpo;
    // Leading and trailing dots and spaces are trimmed: "../x" becomes ".._x" in the loop and "_x"
    // here, and a name of only dots becomes the default name.
    const auto ponta = [](char c) { return c == '.' || c == ' '; };
    while (!tronco.empty() && ponta(tronco.front())) tronco.remove_prefix(1);
    while (!tronco.empty() && ponta(tronco.back())) tronco.remove_suffix(1);
    if (tronco.empty()) tronco = NOME_PADRAO_ARQUIVO;

    std::string resultado(tronco);
    const std::string minusculo = minusculas(tronco);
    // Built by appends: g++ 12 at -O3 takes the concatenation for an overlapping copy and warns.
    std::string esperado = ".";
    esperado += extensao;
    // Compared case-insensitively: "Scan.PDF" with extension "pdf" is kept as is, and "nota"
    // becomes "nota.pdf".
    if (minusculo.ends_with(esperado)) return resultado;
    // A ".jpeg" ending also satisfies "jpg", so "Foto.JPEG" gets no second extension.
    if (extensao == "jpg" && minusculo.ends_with(".jpeg")) return resultado;
    resultado += esperado;
    return resultado;
}

// Identifier 42 with "nota.pdf" gives "42-nota.pdf"; the same identifier and name again gives the
// same file, which gravar replaces.
std::string nome_copia_local(std::uint64_t id, std::string_view nome_seguro) {
    std::string nome = std::to_string(id);
    nome.push_back('-');
    nome += nome_seguro;
    return nome;
}

// ---- the folder of local copies ---------------------------------------------------------

std::expected<PastaCopias, std::string> PastaCopias::abrir(const std::filesystem::path& pasta_cache) {
    std::error_code erro;
    std::filesystem::create_directories(pasta_cache, erro);
    if (erro) return std::unexpected(erro.message());
    std::filesystem::path caminho = pasta_cache / PASTA_COPIAS;
    // An existing folder is accepted with whatever mode it already has; only a new one is created
    // as 0700.
    if (::mkdir(caminho.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(texto_do_sistema(errno));
    // O_NOFOLLOW and O_DIRECTORY refuse a symlink or a non-folder at the last component; the
    // descriptor is owned by the object and closed in the destructor.
    const int descritor = ::open(caminho.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descritor < 0) return std::unexpected(texto_do_sistema(errno));
    return PastaCopias(descritor, std::move(caminho));
}

// The moved-from object gets -1, so its destructor closes nothing.
PastaCopias::PastaCopias(PastaCopias&& outra) noexcept
    : descritor_(std::exchange(outra.descritor_, -1)), caminho_(std::move(outra.caminho_)) {}

PastaCopias::~PastaCopias() {
    if (descritor_ >= 0) ::close(descritor_);
}

void PastaCopias::limpar_copias_antigas(std::chrono::system_clock::time_point agora) const {
    // closedir closes the descriptor it was given, so a duplicate is handed to it and descritor_
    // stays open for fstatat, unlinkat and gravar.
    const int copia = ::dup(descritor_);
    if (copia < 0) return;
    DIR* pasta = ::fdopendir(copia);
    if (!pasta) {
        ::close(copia);
        return;
    }
    const auto desde_epoca = agora.time_since_epoch();
    // floor, not truncation, so the nanosecond remainder below is always in [0, 1s) even for times
    // before the epoch.
    const auto agora_s = std::chrono::floor<std::chrono::seconds>(desde_epoca);
    const std::int64_t segundos = agora_s.count();
    const std::int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(desde_epoca - agora_s).count();
    const auto limite = static_cast<std::uint64_t>(IDADE_MAXIMA_COPIA.count());
    ::rewinddir(pasta);
    while (const dirent* entrada = ::readdir(pasta)) {
        const std::string_view nome = entrada->d_name;
        if (nome == "." || nome == "..") continue;
        struct stat info{};
        // AT_SYMLINK_NOFOLLOW looks at a link's own time, and unlinkat below removes the link, not
        // its target.
        if (::fstatat(descritor_, entrada->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::int64_t escrito_s = info.st_mtim.tv_sec;
        const std::int64_t escrito_ns = info.st_mtim.tv_nsec;
        if (escrito_s > segundos || (escrito_s == segundos && escrito_ns > nanos)) continue;  // in the future
        // Whole seconds elapsed, without overflow whatever the stored time.
        std::uint64_t passados = static_cast<std::uint64_t>(segundos) - static_cast<std::uint64_t>(escrito_s);
        // Now 100.2 s and written 40.5 s give 60, and the borrowed nanoseconds make 59 whole
        // seconds; only strictly more than the limit is removed.
        if (nanos < escrito_ns) --passados;
        if (passados > limite) (void)::unlinkat(descritor_, entrada->d_name, 0);  // a folder fails and stays
    }
    ::closedir(pasta);
}

std::expected<std::filesystem::path, std::string> PastaCopias::gravar(std::string_view nome,
                                                                      std::string_view bytes) const {
    // Refuses names that are not exactly one entry of this folder.
    if (nome.empty() || nome == "." || nome == ".." || nome.find('/') != std::string_view::npos ||
        nome.find('\0') != std::string_view::npos)
        return std::unexpected(texto_do_sistema(EINVAL));
    const std::string final_(nome);
    std::string temporario;
    int descritor = -1;
    // At most 8 random names are tried; only EEXIST leads to another, and O_EXCL keeps an existing
    // file from ever being reused.
    for (int tentativa = 0; tentativa < 8 && descritor < 0; ++tentativa) {
        temporario = nome_temporario();
        descritor = ::openat(descritor_, temporario.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descritor < 0 && errno != EEXIST) break;
    }
    if (descritor < 0) return std::unexpected(texto_do_sistema(errno));
    const bool gravou = grava_tudo(descritor, bytes);
    // errno is captured before close, which can change it; a close failure counts only when the
    // write itself succeeded.
    int erro = gravou ? 0 : errno;
    if (::close(descritor) != 0 && gravou) erro = errno;
    // The rename replaces any copy with the final name within the folder, so that name never shows
    // partly written contents.
    if (erro == 0 && ::renameat(descritor_, temporario.c_str(), descritor_, final_.c_str()) != 0) erro = errno;
    if (erro != 0) {
        (void)::unlinkat(descritor_, temporario.c_str(), 0);
        return std::unexpected(texto_do_sistema(erro));
    }
    return caminho_ / final_;
}

// ---- commands ---------------------------------------------------------------------------

Resultado cmd_enviar_pdf_nota(Contexto& ctx, const Invocacao& inv, std::stop_token parada) {
    // The file is examined before anything waits or counts as use.
    if (!inv.corpo) return std::unexpected(std::string(TEXTO_ENVIE_O_ARQUIVO));
    const std::string& corpo = *inv.corpo;
    if (corpo.size() > LIMITE_ARQUIVO_ENVIO) return std::unexpected(std::string(TEXTO_ARQUIVO_GRANDE));
    // The type is judged from the bytes, not from the name the page sent.
    if (!detectar_tipo_arquivo(std::string_view(corpo))) return std::unexpected(std::string(TEXTO_TIPO_RECUSADO));

    std::string nome;
    // A missing or unreadable name header leaves the name empty; the upload still goes ahead.
    if (const auto* valor = cabecalho(inv, "x-nome"); valor && cabecalho_visivel(*valor)) nome = ler_nome_envio(*valor);
    // A folder value is its identifier's digits, as they came; anything else is refused, so a
    // file never lands loose while the page meant a folder.
    std::optional<std::string> pasta;
    if (const auto* valor = cabecalho(inv, "x-pasta"); valor && !valor->empty()) {
        if (!so_digitos(*valor)) return std::unexpected(std::string(TEXTO_PASTA_INVALIDA));
        pasta = *valor;
    }
    const auto* inicio = reinterpret_cast<const std::uint8_t*>(corpo.data());
    // A view over the request body, which must stay alive until the upload returns.
    const std::span<const std::uint8_t> bytes(inicio, corpo.size());

    marcar_uso(ctx.estado);
    auto conexao = travar_conectada(ctx, parada);
    if (!conexao) return std::unexpected(std::move(conexao.error()));
    const Conexao& c = ***conexao;
    // Checked with the lock held, against the permissions of the connection now in use.
    if (!tem_permissao(c.permissoes, "notas:escrever")) return std::unexpected(std::string(TEXTO_SEM_PERMISSAO_NOTAS));
    auto enviado = c.cliente.enviar_arquivo_nota(nome, bytes, pasta);
    // The lock is released before the error text or the answer is built.
    conexao->soltar();
    if (!enviado) return std::unexpected(texto_erro_api(std::move(enviado.error())));
    std::string saida;
    escrever_arquivo_nota(*enviado, saida);
    return saida;
}

Resultado cmd_abrir_pdf_nota(Contexto& ctx, const Invocacao& inv, std::stop_token parada) {
    const Argumentos a("abrir_pdf_nota", inv.argumentos);
    // Either argument's error is returned as Argumentos produced it.
    auto id = a.numero("id");
    if (!id) return std::unexpected(std::move(id.error()));
    auto nome = a.texto("nome");
    if (!nome) return std::unexpected(std::move(nome.error()));

    marcar_uso(ctx.estado);
    auto conexao = travar_conectada(ctx, parada);
    if (!conexao) return std::unexpected(std::move(conexao.error()));
    auto baixado = (***conexao).cliente.baixar_arquivo_nota(*id);
    conexao->soltar();
    if (!baixado) return std::unexpected(texto_erro_api(std::move(baixado.error())));

    // From here on only the disk and the desktop: no lock is held.
    const std::string_view bytes(reinterpret_cast<const char*>(baixado->data()), baixado->size());
    // The extension comes from the content: a name "foto.png" on PDF bytes is stored as
    // "foto.png.pdf".
    const auto tipo = detectar_tipo_arquivo(bytes);
    if (!tipo) return std::unexpected(std::string(TEXTO_NAO_E_PDF_NEM_IMAGEM));
    auto cache = ctx.portas.caminhos.pasta_cache();
    if (!cache) return std::unexpected(std::move(cache.error()));
    // The folder is opened again on each call and its descriptor closed when pasta goes out of
    // scope.
    auto pasta = PastaCopias::abrir(*cache);
    if (!pasta) return std::unexpected(std::move(pasta.error()));
    // Old copies go first, so the one written next is never among them.
    pasta->limpar_copias_antigas(std::chrono::system_clock::now());
    const std::string local = nome_copia_local(*id, nome_arquivo_seguro(*nome, tipo->extensao));
    auto caminho = pasta->gravar(local, bytes);
    if (!caminho) return std::unexpected(std::string(TEXTO_NAO_GUARDOU) + caminho.error());
    auto aberto = ctx.portas.abridor.abrir_arquivo(*caminho);
    if (!aberto) return std::unexpected(std::string(TEXTO_NAO_ABRIU) + aberto.error());
    // The JSON text null is the answer on success.
    return std::string("null");
}

}  // namespace korvane::app
