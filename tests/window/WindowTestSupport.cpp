#include "tests/window/WindowTestSupport.h"

#include "window/MessageBox.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace kestrine::test {

MessageRecorder::MessageRecorder()
{
    SetMessageBoxHook([this](const QString& text, unsigned flags) { messages_.push_back({text, flags}); });
}

MessageRecorder::~MessageRecorder()
{
    // A box must never block a test: past the recorder, messages are dropped.
    SetMessageBoxHook([](const QString&, unsigned) {});
}

QString RowLine(const EntryModel& model, int row)
{
    QStringList fields{QString::number(model.index(row, 0).data(EntryModel::KindRole).toInt())};
    for (int column = EntryModel::ShortName; column < EntryModel::Condition; ++column)
        fields << model.index(row, column).data().toString();
    const QVariant condition = model.index(row, EntryModel::Condition).data();
    if (condition.isValid())
        fields << condition.toString();
    return fields.join(QLatin1Char('|'));
}

QStringList RowLines(const EntryModel& model)
{
    QStringList lines;
    for (int row = 0; row < model.rowCount(); ++row)
        lines << RowLine(model, row);
    return lines;
}

QStringList Texts(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

namespace {

fs::path stagingDir(const FatImage& image)
{
    const fs::path dir = image.Folder() / "staging";
    fs::create_directories(dir);
    return dir;
}

} // namespace

void PutFile(FatImage& image, const std::string& dosPath, const std::string& content, const std::string& time)
{
    const fs::path local = stagingDir(image) / "file";
    std::ofstream(local, std::ios::binary | std::ios::trunc) << content;
    RunTool({"touch", "-d", time, local.string()});
    RunTool({"mcopy", "-m", "-o", "-i", image.Path().string(), local.string(), "::" + dosPath});
    fs::remove(local);
}

void PutFolder(FatImage& image, const std::string& dosPath,
               const std::vector<std::pair<std::string, std::string>>& files, const std::string& time)
{
    const std::string name = dosPath.substr(dosPath.rfind('/') + 1);
    const std::string parent = dosPath.substr(0, dosPath.rfind('/') + 1);
    const fs::path tree = stagingDir(image) / "tree", folder = tree / name;
    fs::create_directories(folder);
    for (const auto& [file, content] : files)
        std::ofstream(folder / file, std::ios::binary) << content;
    RunTool({"find", folder.string(), "-exec", "touch", "-d", time, "{}", "+"});
    RunTool({"mcopy", "-s", "-m", "-o", "-i", image.Path().string(), folder.string(), "::" + parent});
    fs::remove_all(tree);
}

namespace {

class CountedService final : public DiskService {
public:
    CountedService(std::unique_ptr<DiskService> inner, std::shared_ptr<ServiceCount> count)
        : inner_(std::move(inner)), count_(std::move(count))
    {
        ++count_->opened;
        count_->mostOpen = std::max(count_->mostOpen, ++count_->open);
    }
    ~CountedService() override { --count_->open; }
    CountedService(const CountedService&) = delete;
    CountedService& operator=(const CountedService&) = delete;

    bool DeviceIoControl(std::uint32_t controlCode, DIOC_REGISTERS& regs) override
    {
        return inner_->DeviceIoControl(controlCode, regs);
    }
    const ServiceFailure& LastFailure() const override { return inner_->LastFailure(); }

private:
    std::unique_ptr<DiskService> inner_;
    std::shared_ptr<ServiceCount> count_;
};

} // namespace

DiskServiceOpener CountingOpener(DiskServiceOpener inner, std::shared_ptr<ServiceCount> count)
{
    return [inner = std::move(inner), count = std::move(count)]() -> std::unique_ptr<DiskService> {
        std::unique_ptr<DiskService> service = inner();
        if (!service)
            return nullptr;
        return std::make_unique<CountedService>(std::move(service), count);
    };
}

} // namespace kestrine::test
