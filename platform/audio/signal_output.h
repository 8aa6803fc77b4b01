// The machine's signal sink: the TxD line of the interface's COM port and
// the speaker rendered as audio, and DTR (or RTS) keying the transmitter.
#pragma once

#include <memory>

#include "platform/audio/edge_renderer.h"
#include "platform/audio/ptt.h"
#include "platform/signal_sink.h"

namespace pc::audio {

class SignalOutput : public SignalSink {
 public:
  // Any of the parts may be null. `com_index` picks the port whose TxD is
  // the line output (-1: the first port that sends).
  SignalOutput(std::unique_ptr<SampleWriter> line, std::unique_ptr<SampleWriter> speaker, std::unique_ptr<Ptt> ptt,
               Waveform waveform = Waveform::fundamental, int com_index = -1);
  ~SignalOutput() override;

  void txd(int com_index, VTime at, int level) override;
  void mcr(int com_index, VTime at, uint8_t value) override;
  void speaker(VTime at, int level) override;

  // Renders what is certain by `at` (poll hook, keeps live output flowing).
  void advance(VTime at);
  // End of the run: completes and closes the outputs, then releases the
  // PTT (both steps run once).
  void finish(VTime at);
  void finish_outputs(VTime at);
  void release_ptt(VTime at);
  Ptt* ptt() { return ptt_.get(); }

 private:
  std::unique_ptr<SampleWriter> line_out_, speaker_out_;
  std::unique_ptr<EdgeRenderer> line_, speaker_;
  std::unique_ptr<Ptt> ptt_;
  int com_index_;
  bool outputs_finished_ = false;
  VTime last_at_ = 0;
};

}  // namespace pc::audio
