// Files per second for "decode the first 30 s to 8 kHz mono float" per format: through the
// audio layer (open by extension + mixer) and through a bare FFmpeg loop doing the same work,
// so the layer's overhead shows. Also the information-only open that precedes it in a scan.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "audio/TAudioStream.h"
#include "audio/TMixer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace {

using namespace sonvera::audio;

constexpr int64_t kWanted = 240000;  // 30 s at 8000 Hz

const char* const kFormats[] = {"tone.wav", "tone.mp3", "tone.ogg", "tone.flac", "tone.m4a",
                                "tone.wma", "tone.wv",  "tone.mpc", "tone.ac3",  "tone.tta",
                                "alac.m4a", "tone.aac", "tone.mp2", "tone.aiff"};

int64_t LayerDecode(const std::string& path) {
  TAudioError error;
  auto stream = TAudioStream::Open(path, kFlagsFingerprint, error);
  if (!stream) throw std::runtime_error("open failed: " + path);
  TMixer mixer(std::move(stream));
  std::vector<float> block(kMaxReadBytes / 4);
  int64_t got = 0;
  while (got < kWanted) {
    const int64_t n = mixer.GetData(block.data(), kMaxReadBytes);
    if (n <= 0) break;
    got += n / 4;
  }
  return got;
}

// The same work written directly against FFmpeg, with nothing but what it needs.
int64_t BareDecode(const std::string& path) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return -1;
  avformat_find_stream_info(fmt, nullptr);
  const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar);
  ctx->thread_count = 1;
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwrContext* swr = nullptr;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  std::vector<float> out(65536);
  int64_t got = 0;
  bool flushed = false;
  while (got < kWanted) {
    int rc = avcodec_receive_frame(ctx, frame);
    if (rc == AVERROR(EAGAIN) && !flushed) {
      if (av_read_frame(fmt, pkt) < 0) {
        avcodec_send_packet(ctx, nullptr);
        flushed = true;
      } else {
        if (pkt->stream_index == index) avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
      }
      continue;
    }
    if (rc < 0) break;
    if (swr == nullptr) {
      swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, 8000, &frame->ch_layout,
                          AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
      swr_init(swr);
    }
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
    const int n = swr_convert(swr, &dst, int(out.size()),
                              const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (n > 0) got += n;
  }
  swr_free(&swr);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
  return got;
}

void BM_Layer(benchmark::State& state, const std::string& path) {
  for (auto _ : state) benchmark::DoNotOptimize(LayerDecode(path));
  state.SetItemsProcessed(state.iterations());
}

void BM_Bare(benchmark::State& state, const std::string& path) {
  for (auto _ : state) benchmark::DoNotOptimize(BareDecode(path));
  state.SetItemsProcessed(state.iterations());
}

void BM_InfoOpen(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    TAudioError error;
    auto stream = TAudioStream::Open(path, kFlagsInfo, error);
    benchmark::DoNotOptimize(stream->Length());
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

// With SONVERA_BENCH_LIST naming a list file, also: the bare loop over every listed file on as
// many threads as there are processors, the files shared out in turn (files/s), for comparing
// with a cold batch run over the same list.
void BM_BareLoopOverList(benchmark::State& state, const std::vector<std::string>& files) {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (auto _ : state) {
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
        for (size_t i = t; i < files.size(); i += threads)
          benchmark::DoNotOptimize(BareDecode(files[i]));
      });
    for (auto& w : workers) w.join();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(files.size()));
}

int main(int argc, char** argv) {
  InitAudioLibrary();
  static std::vector<std::string> listed;
  if (const char* list = std::getenv("SONVERA_BENCH_LIST")) {
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) listed.push_back(line);
    benchmark::RegisterBenchmark("BareLoop/list", BM_BareLoopOverList, listed)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(2);
  }
  for (const char* name : kFormats) {
    const std::string path = sonvera::test::EncodedTone(name);
    benchmark::RegisterBenchmark((std::string("Decode30s/layer/") + name).c_str(), BM_Layer, path)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Decode30s/bare/") + name).c_str(), BM_Bare, path)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("InfoOpen/") + name).c_str(), BM_InfoOpen, path)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
