import { PlaceholderPage, type PageProps } from '../../components/PlaceholderPage';

// Not part of this build yet: the frame, the title and a note.
export default function Waste(props: PageProps) {
  return <PlaceholderPage {...props} />;
}
