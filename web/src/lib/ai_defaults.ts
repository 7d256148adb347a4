import type { AiSettings } from '../bridge/snapshot';

/** What the interface assumes when the settings carry no AI section: the same
 * values the back end fills in for a settings record without one. */
export const defaultAiSettings: AiSettings = {
  enabled: false,
  provider: 'localAgent',
  tone: 'gentle',
  baseUrl: 'https://api.deepseek.com/v1',
  apiKey: '',
  model: 'deepseek-chat',
  ollamaUrl: 'http://127.0.0.1:11434',
  ollamaModel: '',
  agentTransport: 'auto',
  agentPreset: '',
  agentCommand: '',
  agentArgs: '',
  agentEndpoint: 'http://127.0.0.1:8787/mora-vi',
  agentToken: '',
  timeoutSec: 20,
  features: {
    travelStories: true,
    receiptInsights: true,
    restOffloadReply: true,
    memoryProfile: true,
    ambientCopy: true,
    quickCapture: true,
  },
};
