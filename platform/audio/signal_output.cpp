/*
 * Routes timed signal events to the audio renderers and the transmitter key. TxD and MCR events
 * count for one COM port only; advance() moves every part on between events, and finish() ends
 * them in order.
 */
#include "platform/audio/signal_output.h"

#include "platform/uart8250.h"

namespace pc::audio {

SignalOutput::SignalOutput(std::unique_ptr<SampleWriter> line, std::unique_ptr<SampleWriter> speaker,
                           std::unique_ptr<Ptt> ptt, Waveform waveform, int com_index)
    : line_out_(std::move(line)), speaker_out_(std::move(speaker)), ptt_(std::move(ptt)), com_index_(com_index) {
  if (line_out_) line_ = std::make_unique<EdgeRenderer>(*line_out_, waveform);
  if (speaker_out_) speaker_ = std::make_unique<EdgeRenderer>(*speaker_out_, waveform);
}

// Ends at the time of the last accepted event, which advance() does not move.
SignalOutput::~SignalOutput() { finish(last_at_); }

void SignalOutput::txd(int com_index, VTime at, int level) {
  if (com_index_ < 0) com_index_ = com_index;
  if (com_index != com_index_ || !line_) return;
  last_at_ = at;
  line_->edge(at, level);
}

void SignalOutput::mcr(int com_index, VTime at, uint8_t value) {
  // An MCR write can claim the port too: from -1, one on port 1 makes later TxD edges of port 0
  // ignored.
  if (com_index_ < 0) com_index_ = com_index;
  if (com_index != com_index_ || !ptt_) return;
  last_at_ = at;
  ptt_->set((value & uart::kMcrDtr) != 0, at);  // DTR keys the transmitter
}

void SignalOutput::speaker(VTime at, int level) {
  if (!speaker_) return;
  last_at_ = at;
  speaker_->edge(at, level);
}

void SignalOutput::advance(VTime at) {
  if (line_) line_->advance(at);
  if (speaker_) speaker_->advance(at);
  if (ptt_) ptt_->advance(at);
}

void SignalOutput::finish(VTime at) {
  // The key is released last, so that it does not drop before the audio is completed.
  finish_outputs(at);
  release_ptt(at);
}

void SignalOutput::finish_outputs(VTime at) {
  if (outputs_finished_) return;
  outputs_finished_ = true;
  // Renderers finish before the writers they were built on are closed.
  if (line_) line_->finish(at);
  if (speaker_) speaker_->finish(at);
  if (line_out_) line_out_->close();
  if (speaker_out_) speaker_out_->close();
}

// Release is safe to repeat.
void SignalOutput::release_ptt(VTime at) {
  if (ptt_) ptt_->release(at);
}

}  // namespace pc::audio
